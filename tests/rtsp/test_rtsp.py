"""korvan-rtsp as its clients see it: ffprobe and GStreamer's rtspsrc on 127.0.0.1, with the camera
double as the camera and KORVANSim recordings as files."""
import base64
import os
import re
import signal
import socket
import subprocess
import time

import numpy as np
import pytest
import tifffile

import gi

# The clients never load the element: only the server is given the plugin (and the camera double),
# with a registry of its own.
SERVER_PLUGIN_PATH = os.environ["KORVAN_GST_PLUGIN_DIR"]
SERVER_REGISTRY = os.environ["KORVAN_SERVER_REGISTRY"]
gi.require_version("Gst", "1.0")
gi.require_version("GstApp", "1.0")
from gi.repository import Gst, GstApp  # noqa: E402,F401 (GstApp gives appsink its methods)

Gst.init(None)
RTSP = os.environ["KORVAN_RTSP_BINARY"]
SIM = os.environ["KORVAN_SIM_BINARY"]
EXPORT = os.environ["KORVAN_EXPORT_BINARY"]
CAMERA = "camera=0 product=0x2303"  # 160 x 120 at the rate the library asks for (259/30)


class Server:
    """korvan-rtsp on a free port of 127.0.0.1; stopped with SIGTERM."""

    def __init__(self, args, camera=None):
        env = dict(os.environ, GST_PLUGIN_PATH=SERVER_PLUGIN_PATH, GST_REGISTRY=SERVER_REGISTRY)
        if camera is not None:
            env.update(LD_PRELOAD=os.environ["KORVAN_DOUBLE_PRELOAD"], KORVAN_DOUBLE_CONFIG=camera)
        self.process = subprocess.Popen([RTSP, "--listen=127.0.0.1:0"] + args, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env)
        line = self.process.stdout.readline()
        match = re.search(r"rtsp://127\.0\.0\.1:(\d+)/thermal", line)
        assert match, line + self.process.stderr.read()
        self.port = int(match.group(1))

    def url(self, path, user=None):
        credentials = f"{user}@" if user else ""
        return f"rtsp://{credentials}127.0.0.1:{self.port}/{path}"

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        out, err = self.process.communicate(timeout=30)
        assert self.process.returncode == 0, err
        return out


@pytest.fixture
def server_of():
    servers = []

    def start(args, camera=None):
        servers.append(Server(args, camera))
        return servers[-1]
    yield start
    for server in servers:
        if server.process.poll() is None:
            server.stop()


def ffprobe(url):
    return subprocess.run(["ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-analyzeduration", "2000000",
                           "-show_streams", "-of",
                           "default=noprint_wrappers=1", url], capture_output=True, text=True, timeout=60)


def fraction(text):
    num, den = text.split("/")
    return int(num) / int(den)


def test_ffprobe_sees_h264_at_the_cameras_size_and_rate(server_of):
    server = server_of([], camera=CAMERA)
    result = ffprobe(server.url("thermal"))
    assert result.returncode == 0, result.stderr
    fields = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
    assert (fields["codec_name"], fields["width"], fields["height"]) == ("h264", "160", "120")
    assert fraction(fields["avg_frame_rate"]) == pytest.approx(259 / 30, rel=0.03)
    log = server.stop()
    assert "client 127.0.0.1 connected" in log


def test_a_gstreamer_client_receives_decodable_frames(server_of):
    server = server_of(["--magnify=3", "--palette=rainbow"], camera=CAMERA)
    result = subprocess.run(["gst-launch-1.0", "-v", "rtspsrc", f"location={server.url('thermal')}", "latency=0",
                             "!", "rtph264depay", "!", "avdec_h264", "!", "fakesink", "num-buffers=10"],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert "width=(int)480, height=(int)360" in result.stdout


def test_temperature_path_is_lossless(server_of, tmp_path):
    recording = str(tmp_path / "rec.kri")
    subprocess.run([SIM, "--model=2303", "--frames=20", recording], check=True, capture_output=True)
    tiff = str(tmp_path / "stack.tif")
    subprocess.run([EXPORT, f"--read-kri={recording}", tiff], check=True, capture_output=True)
    with tifffile.TiffFile(tiff) as tif:
        exported = {page.asarray().tobytes() for page in tif.pages}

    server = server_of([f"--read-kri={recording}", "--loop", "--temperature"])
    pipeline = Gst.parse_launch(f"rtspsrc location={server.url('temperature')} latency=0 ! rtpgstdepay ! "
                                "appsink name=out sync=false")
    sink = pipeline.get_by_name("out")
    pipeline.set_state(Gst.State.PLAYING)
    received = []
    try:
        while len(received) < 8:
            sample = sink.try_pull_sample(20 * Gst.SECOND)
            assert sample is not None
            caps = sample.get_caps().get_structure(0)
            assert (caps.get_value("format"), caps.get_value("width")) == ("GRAY16_LE", 160)
            buffer = sample.get_buffer()
            ok, info = buffer.map(Gst.MapFlags.READ)
            received.append(bytes(info.data))
            buffer.unmap(info)
    finally:
        pipeline.set_state(Gst.State.NULL)
    assert all(frame in exported for frame in received)


def write_password_file(path, user, password):
    hashed = subprocess.run([RTSP, "--hash-password"], input=password + "\n", capture_output=True, text=True,
                            check=True).stdout.strip()
    assert hashed.startswith("$") and password not in hashed
    path.write_text(f"# viewers\n{user}:{hashed}\n")


def describe(port, authorization=None):
    """The status line of an RTSP DESCRIBE of /thermal, with or without Basic credentials."""
    request = f"DESCRIBE rtsp://127.0.0.1:{port}/thermal RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n"
    if authorization:
        request += "Authorization: Basic " + base64.b64encode(authorization.encode()).decode() + "\r\n"
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        connection.sendall((request + "\r\n").encode())
        answer = connection.recv(4096).decode(errors="replace")
    return answer.splitlines()[0], answer


def test_with_a_password_file_only_the_right_password_gets_in(server_of, tmp_path):
    passwords = tmp_path / "passwords"
    write_password_file(passwords, "ann", "s3cret:with colon")
    server = server_of([f"--password-file={passwords}"], camera=CAMERA)
    status, answer = describe(server.port)
    assert "401" in status and 'WWW-Authenticate: Basic' in answer
    assert "401" in describe(server.port, "ann:wrong")[0]
    assert "401" in describe(server.port, "bob:s3cret:with colon")[0]
    assert "200" in describe(server.port, "ann:s3cret:with colon")[0]
    assert ffprobe(server.url("thermal", "ann:wrong")).returncode != 0


@pytest.mark.parametrize("args,said", [
    (["--dev=/dev/video0", "--read-kri=x.kri"], "give one of them"),
    (["--serial=12"], "XXXX-XXXX-XXXX-XXXX"),
    (["--magnify=2"], "1 or 3"),
    (["--listen=localhost"], "ADDRESS:PORT"),
    (["--low=20C"], "--gain=manual"),
    (["--loop"], "--read-kri"),
    (["--password-file=/nonexistent"], "cannot read the password file"),
])
def test_bad_options_are_refused(args, said, tmp_path):
    result = subprocess.run([RTSP, "--listen=127.0.0.1:0"] + args, capture_output=True, text=True, timeout=30,
                            env=dict(os.environ, GST_PLUGIN_PATH=SERVER_PLUGIN_PATH, GST_REGISTRY=SERVER_REGISTRY))
    assert result.returncode == 1
    assert result.stderr.startswith("***ERROR:") and said in result.stderr


def test_a_password_file_of_plain_passwords_is_refused(tmp_path):
    passwords = tmp_path / "passwords"
    passwords.write_text("ann:secret\n")
    result = subprocess.run([RTSP, f"--password-file={passwords}"], capture_output=True, text=True, timeout=30,
                            env=dict(os.environ, GST_PLUGIN_PATH=SERVER_PLUGIN_PATH, GST_REGISTRY=SERVER_REGISTRY))
    assert result.returncode == 1 and "line 1" in result.stderr


def test_sigterm_ends_the_server_while_a_client_plays(server_of):
    server = server_of([], camera=CAMERA)
    client = subprocess.Popen(["gst-launch-1.0", "rtspsrc", f"location={server.url('thermal')}", "!",
                               "rtph264depay", "!", "fakesink"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        assert "stopping" in server.stop()
    finally:
        client.kill()
        client.wait()
