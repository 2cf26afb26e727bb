"""KORVANExport run as a user runs it. Every export is read back with an independent reader (tifffile,
PIL, numpy, ffprobe/ffmpeg) and held against the library's own temperature table of the same frame."""
import glob
import json
import os
import subprocess

import numpy as np
import pytest
import tifffile
from PIL import Image

import korvan_reference as reference
from recording_edit import drift_reference_sensor, spoil_telemetry_revision

EXPORT = os.environ["KORVAN_EXPORT_BINARY"]
SIM = os.environ["KORVAN_SIM_BINARY"]
FRAMES = 30  # spans the simulated camera's first FFC


def run(args, env=None):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([EXPORT] + args, capture_output=True, text=True, env=full_env, timeout=300)


def simulate(directory, model):
    path = str(directory / f"sample_{model}.kri")
    subprocess.run([SIM, f"--model={model}", f"--frames={FRAMES}", path], check=True, capture_output=True)
    return path


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    directory = tmp_path_factory.mktemp("recordings")
    result = {}
    for model, (width, height) in (("2303", (160, 120)), ("2320", (80, 60))):
        path = simulate(directory, model)
        if model == "2320":
            drift_reference_sensor(path)
        result[model] = (path, reference.decode_recording(path, width, height))
    return result


def sidecar(path):
    with open(path + ".json") as f:
        return json.load(f)


def selected(frames, numbers):
    return [frames[n] for n in numbers]


# ---- round trips: one strong case per format ----------------------------------------------------

def check_tiff_stack(out, frames, numbers, _unit):
    with tifffile.TiffFile(out) as tif:
        data = np.stack([page.asarray() for page in tif.pages])
        header = tif.imagej_metadata
    expected = np.stack([f.centikelvin for f in selected(frames, numbers)])
    assert data.dtype == np.uint16
    np.testing.assert_array_equal(data, expected)
    assert (header["cf"], header["c0"], header["c1"], header["vunit"]) == (0, -273.15, 0.01, "C")
    assert header["frames"] == len(numbers)
    times = [frames[n].seconds for n in numbers]
    assert header["finterval"] == pytest.approx((times[-1] - times[0]) / (len(times) - 1), rel=1e-5)


def check_float_tiff(out, frames, numbers, unit):
    with tifffile.TiffFile(out) as tif:
        data = np.stack([page.asarray() for page in tif.pages])
    assert data.dtype == np.float32
    expected = np.stack([reference.to_unit(f.kelvin, unit) for f in selected(frames, numbers)])
    np.testing.assert_allclose(data, expected, rtol=1e-6)


def check_png16(out, frames, numbers, _unit):
    files = sorted(glob.glob(out.replace("%03d", "*")))
    assert [os.path.basename(f) for f in files] == [f"frame_{n:03d}.png" for n in numbers]
    for name, n in zip(files, numbers):
        with open(name, "rb") as f:
            header = f.read(26)
        assert (header[24], header[25]) == (16, 0)  # IHDR: 16-bit greyscale
        image = Image.open(name)
        np.testing.assert_array_equal(np.array(image, dtype=np.uint16), frames[n].centikelvin)


def check_csv(out, frames, numbers, unit):
    (n,) = numbers
    with open(out) as f:
        comment = f.readline()
    assert comment.startswith(f"# temperatures in {unit}, frame {n}, ")
    values = np.loadtxt(out, delimiter=",", comments="#")
    assert values.shape == frames[n].words.shape
    np.testing.assert_allclose(values, reference.to_unit(frames[n].kelvin, unit), atol=0.005 + 1e-9)


def decode_video(out, width, height):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-f", "rawvideo", "-pix_fmt", "gray16le", "-"],
                         check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<u2").reshape(-1, height, width)


def frame_times(out):
    text = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts_time",
                           "-of", "csv=p=0", out], check=True, capture_output=True, text=True).stdout
    return [float(t) for t in text.split()]


def check_mkv(out, frames, numbers, _unit):
    codec = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,pix_fmt", "-of", "csv=p=0",
                            out], check=True, capture_output=True, text=True).stdout.strip()
    assert codec == "ffv1,gray16le"
    expected = np.stack([f.centikelvin for f in selected(frames, numbers)])
    np.testing.assert_array_equal(decode_video(out, expected.shape[2], expected.shape[1]), expected)
    first = frames[numbers[0]].seconds
    assert frame_times(out) == pytest.approx([frames[n].seconds - first for n in numbers], abs=0.0011)


def check_mp4(out, frames, numbers, _unit):
    info = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                           "stream=codec_name,pix_fmt,width,height,nb_read_frames", "-of", "json", out],
                          check=True, capture_output=True, text=True).stdout
    stream = json.loads(info)["streams"][0]
    assert (stream["codec_name"], stream["pix_fmt"]) == ("h264", "yuv420p")
    assert (stream["width"], stream["height"]) == (480, 360)
    assert int(stream["nb_read_frames"]) == len(numbers)


def check_picture(out, frames, numbers, unit):
    (n,) = numbers
    image = Image.open(out)
    assert image.mode == "RGB"
    assert image.height == 360 and image.width > 480  # magnified 160x120, the colour bar beside it
    text = image.text
    kelvin = frames[n].kelvin
    assert float(text["ColourBarLow"]) == pytest.approx(reference.to_unit(kelvin.min(), unit), abs=0.006)
    assert float(text["ColourBarHigh"]) == pytest.approx(reference.to_unit(kelvin.max(), unit), abs=0.006)
    assert text["Unit"] == unit
    # The image itself is the iron scale: its right edge column is not the background.
    pixels = np.array(image)
    assert pixels[:, :480].std() > 10


ROUND_TRIPS = [
    # (name, model, output, options, frame numbers exported, unit, check)
    ("tiff_stack", "2303", "stack.tif", [], list(range(1, FRAMES + 1)), "C", check_tiff_stack),
    ("float_tiff_selected_frames", "2320", "float.tif", ["--float", "--unit=F", "--frames=5-11", "--every=3"],
     [5, 8, 11], "F", check_float_tiff),
    ("png16_by_time", "2303", "frame_%03d.png", ["--radiometric", "--time=0.2-0.6"], None, "C", check_png16),
    ("csv_one_frame", "2303", "frame.csv", ["--frames=12", "--unit=K"], [12], "K", check_csv),
    ("mkv", "2303", "thermal.mkv", [], list(range(1, FRAMES + 1)), "C", check_mkv),
    ("mp4", "2303", "colour.mp4", ["--magnify", "--frames=1-10"], list(range(1, 11)), "C", check_mp4),
    ("picture", "2303", "picture.png", ["--frames=20", "--magnify", "--colour-bar", "--markers", "--mode=21"],
     [20], "C", check_picture),
]


@pytest.mark.parametrize("case", ROUND_TRIPS, ids=[c[0] for c in ROUND_TRIPS])
def test_export_reads_back_as_the_librarys_table(case, recordings, tmp_path):
    name, model, output, options, numbers, unit, check = case
    recording, frames = recordings[model]
    if numbers is None:  # --time=0.2-0.6
        numbers = [n for n, f in sorted(frames.items()) if 0.2 - 0.0005 <= f.seconds <= 0.6 + 0.0005]
    out = str(tmp_path / output)
    result = run(["--read-kri=" + recording] + options + [out])
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    check(out, frames, numbers, unit)

    meta = sidecar(out.replace("%03d", ""))
    assert meta["unit"] == unit
    assert [f["number"] for f in meta["frames"]] == numbers
    assert [f["seconds"] for f in meta["frames"]] == pytest.approx([frames[n].seconds for n in numbers], abs=1e-3)
    assert meta["camera"]["productId"] == "0x" + model
    assert meta["source"] == {"recording": recording}


def test_plot_of_regions_over_time(recordings, tmp_path):
    recording, _ = recordings["2303"]
    plot = str(tmp_path / "plot.png")
    result = run(["--read-kri=" + recording, "--region=133,19,136,23", "--point=10,10", f"--plot={plot}"])
    assert result.returncode == 0, result.stderr
    image = Image.open(plot)
    assert image.size == (960, 540)
    assert len(sidecar(plot)["frames"]) == FRAMES
    assert sorted(os.listdir(tmp_path)) == ["plot.png", "plot.png.json"]


def test_camera_snapshot_and_count(tmp_path):
    env = {"LD_PRELOAD": os.environ["KORVAN_DOUBLE_PRELOAD"],
           "KORVAN_DOUBLE_CONFIG": "camera=0 product=0x2301 frame_us=30000"}
    out = str(tmp_path / "camera.tif")
    result = run(["--count=3", out], env)
    assert result.returncode == 0, result.stderr
    with tifffile.TiffFile(out) as tif:
        data = np.stack([page.asarray() for page in tif.pages])
    assert data.shape == (3, 60, 80)
    # The simulated scene: a cold object at 275 K, a hot spot at 340 K.
    assert data.min() == pytest.approx(27500, abs=50) and data.max() == pytest.approx(34000, abs=50)
    meta = sidecar(out)
    assert [f["number"] for f in meta["frames"]] == [1, 2, 3]
    assert meta["source"] == {"camera": "first camera"}


def test_serial_chooses_the_camera(tmp_path):
    env = {"LD_PRELOAD": os.environ["KORVAN_DOUBLE_PRELOAD"],
           "KORVAN_DOUBLE_CONFIG": "camera=0 serial=1,0,0,0 frame_us=30000 "
                                   "camera=1 product=0x2303 serial=2,0,0,0 frame_us=30000"}
    out = str(tmp_path / "camera.tif")
    result = run(["--serial=0002-0000-0000-0000", out], env)
    assert result.returncode == 0, result.stderr
    assert tifffile.imread(out).shape == (120, 160)
    assert sidecar(out)["source"] == {"camera": "serial 0002-0000-0000-0000"}


# ---- failures: exit 1, one error line, nothing left behind ----------------------------------------

ERRORS = [
    ("frames_zero", ["--frames=0"], "out.tif"),
    ("frames_reversed", ["--frames=5-2"], "out.tif"),
    ("every_zero", ["--every=0"], "out.tif"),
    ("time_reversed", ["--time=2-1"], "out.tif"),
    ("mode_not_an_image", ["--mode=1"], "out.png"),
    ("mode_too_high", ["--mode=83"], "out.png"),
    ("unit", ["--unit=X"], "out.tif"),
    ("isotherm_reversed", ["--isotherm=40,30"], "out.png"),
    ("isotherm_colour", ["--isotherm=30,40,GG0000"], "out.png"),
    ("emissivity", ["--emissivity=0"], "out.tif"),
    ("format", ["--format=gif"], "out.tif"),
    ("extension", [], "out.xyz"),
    ("float_png", ["--float"], "out.png"),
    ("two_outputs", ["a.tif"], "b.tif"),
    ("no_output", [], None),
    ("several_pngs_without_number", ["--frames=1-2"], "out.png"),
    ("two_numbers_in_the_name", ["--frames=1-2"], "out_%d_%d.png"),
    ("nothing_selected", ["--frames=500-600"], "out.tif"),
    ("region_outside", ["--region=0,0,160,10"], "out.png"),
    ("unwritable_tiff", [], "missing_dir/out.tif"),
    ("unwritable_video", [], "missing_dir/out.mkv"),
    ("serial_with_recording", ["--serial=0001-0000-0000-0000"], "out.tif"),
    ("malformed_serial", ["--serial=1-2-3"], "out.tif"),
    ("threads_zero", ["--threads=0"], "out.tif"),
    ("threads_negative", ["--threads=-2"], "out.tif"),
    ("threads_not_a_number", ["--threads=two"], "out.tif"),
    ("threads_too_many", ["--threads=65"], "out.tif"),
]


@pytest.mark.parametrize("case", ERRORS, ids=[c[0] for c in ERRORS])
def test_bad_input_fails_cleanly(case, recordings, tmp_path):
    _, options, output = case
    recording, _ = recordings["2303"]
    args = ["--read-kri=" + recording] + options + ([str(tmp_path / output)] if output else [])
    result = run(args)
    assert result.returncode == 1
    assert result.stderr.startswith("***ERROR:") and result.stderr.count("\n") == 1, result.stderr
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("fmt", ["tiff", "tiff-float", "png16", "csv", "mkv", "mp4", "png"])
def test_full_disk_fails_and_says_so(fmt, recordings):
    recording, _ = recordings["2303"]
    result = run(["--read-kri=" + recording, "--frames=1", f"--format={fmt}", "/dev/full"])
    assert result.returncode == 1
    assert result.stderr.startswith("***ERROR:"), result.stderr
    assert os.path.exists("/dev/full")


def test_help_lists_every_format():
    result = run(["--help"])
    assert result.returncode == 0
    for word in ("tiff-float", "png16", "--plot=", "--isotherm=", "--frames=", "--time=", "--every=", "--threads="):
        assert word in result.stdout


def run_on_terminal(args):
    """Runs the exporter with standard error on a pseudo-terminal; returns (status, what it printed)."""
    import pty
    main, secondary = pty.openpty()
    process = subprocess.Popen([EXPORT] + args, stdout=subprocess.DEVNULL, stderr=secondary)
    os.close(secondary)
    output = b""
    while True:
        try:
            chunk = os.read(main, 4096)
        except OSError:  # the terminal closes with the process
            break
        if not chunk:
            break
        output += chunk
    os.close(main)
    return process.wait(timeout=300), output.decode(errors="replace")


def test_progress_bar_only_on_a_terminal_and_without_quiet(tmp_path):
    # Long enough to pass the bar's one second of silence, even on a fast machine: magnified colour
    # video is the slowest export.
    recording = str(tmp_path / "long.kri")
    subprocess.run([SIM, "--model=2303", "--frames=900", recording], check=True, capture_output=True)
    status, printed = run_on_terminal(["--read-kri=" + recording, "--magnify", str(tmp_path / "long.mp4")])
    assert status == 0
    assert "900/900 frames" in printed and "frames/s" in printed and "s left" in printed
    status, printed = run_on_terminal(["--read-kri=" + recording, "--quiet", str(tmp_path / "quiet.mkv")])
    assert (status, printed) == (0, "")
    result = run(["--read-kri=" + recording, str(tmp_path / "piped.mkv")])  # standard error is a pipe
    assert (result.returncode, result.stderr) == (0, "")
    # A failure late in the export puts its error line below the bar, not after it on the bar's line.
    spoil_telemetry_revision(recording, 880)
    status, printed = run_on_terminal(["--read-kri=" + recording, "--magnify", str(tmp_path / "failed.mp4")])
    assert status == 1
    assert "frames/s" in printed and "\n***ERROR:cannot decode frame 881: " in printed.replace("\r", "\n")


# ---- no file lost: the input, older outputs, interruptions, names that collide --------------------

def digest(path):
    with open(path, "rb") as f:
        return hash(f.read())


def same_file_paths(recording, tmp_path):
    """Ways to name the recording as the output: itself, through a symbolic link, a hard link, dots."""
    link = tmp_path / "link.kri"
    link.symlink_to(recording)
    hard = tmp_path / "hard.kri"
    os.link(recording, hard)
    folder = os.path.dirname(recording)
    return {"itself": recording, "symlink": str(link), "hardlink": str(hard),
            "dots": os.path.join(folder, "..", os.path.basename(folder), os.path.basename(recording))}


@pytest.mark.parametrize("way", ["itself", "symlink", "hardlink", "dots"])
@pytest.mark.parametrize("fmt", ["tiff", "mkv"])
def test_the_input_is_never_an_output(way, fmt, tmp_path):
    recording = simulate(tmp_path, "2301")
    before = digest(recording)
    output = same_file_paths(recording, tmp_path)[way]
    result = run(["--read-kri=" + recording, f"--format={fmt}", output])
    assert result.returncode == 1
    assert "is the input" in result.stderr, result.stderr
    assert digest(recording) == before
    assert not [n for n in os.listdir(tmp_path) if ".partial-" in n or n.endswith(".json")]


def run_with_file_limit(args, limit):
    """The export with RLIMIT_FSIZE: a write past `limit` bytes fails as on a full disk."""
    import resource
    import signal

    def limit_files():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run([EXPORT] + args, capture_output=True, text=True, timeout=300, preexec_fn=limit_files)


@pytest.mark.parametrize("fmt,name", [("tiff", "out.tif"), ("mkv", "out.mkv"), ("png", "out.png"),
                                      ("csv", "out.csv")])
def test_a_failed_export_keeps_the_older_file(fmt, name, recordings, tmp_path):
    recording, _ = recordings["2303"]
    out = str(tmp_path / name)
    first = run(["--read-kri=" + recording, "--frames=1", f"--format={fmt}", out])
    assert first.returncode == 0, first.stderr
    files = sorted(os.listdir(tmp_path))
    older = {n: digest(str(tmp_path / n)) for n in files}
    again = run_with_file_limit(["--read-kri=" + recording, "--frames=1-2" if fmt in ("tiff", "mkv") else "--frames=2",
                                 f"--format={fmt}", out], 4096)
    assert again.returncode == 1
    assert again.stderr.startswith("***ERROR:"), again.stderr
    assert sorted(os.listdir(tmp_path)) == files
    assert {n: digest(str(tmp_path / n)) for n in files} == older


@pytest.fixture(scope="module")
def long_recording(tmp_path_factory):
    directory = tmp_path_factory.mktemp("long")
    path = str(directory / "long.kri")
    subprocess.run([SIM, "--model=2303", "--frames=600", path], check=True, capture_output=True)
    return path


@pytest.mark.parametrize("fmt,name", [("tiff", "out.tif"), ("mkv", "out.mkv"), ("mp4", "out.mp4"),
                                      ("png16", "f_%04d.png"), ("csv", "f_%04d.csv")])
@pytest.mark.parametrize("stop", ["SIGTERM", "SIGINT"])
def test_an_interrupted_export_leaves_older_files_and_nothing_else(fmt, name, stop, long_recording, tmp_path):
    import signal
    import time
    older = tmp_path / name.replace("%04d", "0001")
    older.write_bytes(b"an older file")
    process = subprocess.Popen([EXPORT, "--read-kri=" + long_recording, "--threads=1", f"--format={fmt}",
                                str(tmp_path / name)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Stopped as soon as it writes, then signalled: the signal lands mid-export.
    deadline = time.monotonic() + 60
    while not [n for n in os.listdir(tmp_path) if ".partial-" in n] and time.monotonic() < deadline:
        if process.poll() is not None:
            break
    process.send_signal(signal.SIGSTOP)
    process.send_signal(getattr(signal, stop))
    process.send_signal(signal.SIGCONT)
    _, err = process.communicate(timeout=60)
    assert process.returncode == 1, err
    assert "Interrupted" in err
    assert os.listdir(tmp_path) == [older.name]
    assert older.read_bytes() == b"an older file"


def test_frames_of_one_number_are_an_error_before_anything_is_written(tmp_path):
    recording = simulate(tmp_path, "2303")
    with open(recording, "rb") as f:
        data = bytearray(f.read())
    start = data.index(b"\n") + 1
    record = (len(data) - start) // FRAMES
    data[start + record:start + 2 * record] = data[start:start + record]  # frame 1 twice
    with open(recording, "wb") as f:
        f.write(data)
    result = run(["--read-kri=" + recording, "--frames=1-2", str(tmp_path / "f_%d.png")])
    assert result.returncode == 1
    assert "two frames have the number 1" in result.stderr, result.stderr
    assert sorted(os.listdir(tmp_path)) == [os.path.basename(recording)]


def test_a_lost_camera_ends_a_count_run_at_once(tmp_path):
    import time
    env = {"LD_PRELOAD": os.environ["KORVAN_DOUBLE_PRELOAD"],
           "KORVAN_DOUBLE_CONFIG": "camera=0 product=0x2301 frame_us=30000 unplug_after_frames=20"}
    started = time.monotonic()
    result = run(["--count=10000", str(tmp_path / "camera.tif")], env)
    assert time.monotonic() - started < 5  # 20 frames, then 2 s at most
    assert result.returncode == 1
    assert "stopped delivering frames after" in result.stderr and "of 10000" in result.stderr, result.stderr
    assert os.listdir(tmp_path) == []
