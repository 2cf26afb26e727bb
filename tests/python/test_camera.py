"""Cameras of the camera double through the module: listing, opening, streaming, recording, commands."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import korvan


def test_cameras_are_listed_with_their_serials_and_opened_by_serial(double):
    double.configure('camera=0 product=0x2303 serial=0x12,0x34,0,0 firmware=0x0203;'
                     'camera=1 product=0x2302 name="Bench" serial=0xBEEF,1,2,3')
    listed = korvan.cameras()
    assert [(c.path, c.product_id, c.serial, c.firmware) for c in listed] == [
        ("/dev/video0", 0x2303, "0012-0034-0000-0000", "2.3"),
        ("/dev/video1", 0x2302, "BEEF-0001-0002-0003", "1.0")]
    assert (listed[1].name, listed[1].width, listed[1].height) == ("Bench", 160, 120)
    for serial in ("beef-0001-0002-0003", listed[1].serial_number):
        with korvan.open(serial=serial) as cam:
            assert cam.info.path == "/dev/video1"
    with pytest.raises(korvan.DeviceNotFoundError) as caught:
        korvan.open(serial="0000-0000-0000-0009")
    assert caught.value.status == 3
    assert sum(double.status(n).openFds for n in (0, 1)) == 0, "cameras not chosen are released"
    double.configure("")
    assert korvan.cameras() == []


def test_with_block_releases_the_camera(double):
    double.configure("camera=0 product=0x2303 frame_us=5000")
    with korvan.open() as cam:
        assert cam.latest().kelvin.shape == (120, 160)
        assert double.status(0).openFds == 1
    assert cam.closed and double.status(0).openFds == 0
    with pytest.raises(korvan.InvalidStateError):
        cam.latest()
    with korvan.open("/dev/video0") as again:  # a second open succeeds
        assert again.latest().number >= 1


def test_latest_drops_the_older_frames_and_counts_them(double):
    double.configure("camera=0 product=0x2303 frame_us=3000")
    with korvan.open() as cam:
        cam.start(max_queue=3)
        deadline = time.monotonic() + 10
        while cam.received < 8 and time.monotonic() < deadline:
            time.sleep(0.05)
        newest = cam.latest()
        assert newest.number >= 8, "the queue of 3 overflowed meanwhile"
        assert cam.dropped == newest.number - 1, "every frame before the newest was dropped"
        following = [f.number for f, _ in zip(cam.frames(max_queue=3), range(5))]
        assert following == sorted(following) and following[0] > newest.number
        assert cam.dropped == following[-1] - 1 - len(following)


@pytest.mark.parametrize("config, error", [
    ("frame_us=5000 unplug_after_frames=4", korvan.NotReadyError),  # the camera leaves
    ("frame_us=5000 pause=1:5000", korvan.Timeout),                 # nothing comes within the time-out
])
def test_a_stream_that_stops_raises(double, config, error):
    double.configure(f"camera=0 product=0x2303 {config}")
    with korvan.open() as cam:
        started = time.monotonic()
        with pytest.raises(error):
            for _ in cam.frames(timeout=2):
                pass
        assert time.monotonic() - started < 8


def test_recording_round_trip(double, tmp_path):
    double.configure("camera=0 product=0x2303 frame_us=20000 serial=7,0,0,1")
    path = str(tmp_path / "walk.kri")
    with korvan.open() as cam:
        with cam.record(path):
            seen = [f.kelvin.copy() for f, _ in zip(cam.frames(), range(10))]
        identity = cam.info
    with korvan.open_recording(path) as rec:
        assert len(rec) >= 10
        assert (rec.info.serial, rec.info.product_id) == (identity.serial, identity.product_id)
        first = rec[0]
        assert first.number == 1
        assert np.all(rec.times[1:] >= rec.times[:-1])
        assert abs(float(first.kelvin.mean()) - float(seen[0].mean())) < 2
    with korvan.open() as cam, pytest.raises(korvan.Error) as caught:
        with cam.record(str(tmp_path / "no-such-dir" / "x.kri")):
            pass
    assert caught.value.status == 23


def test_sensor_commands_and_configuration_word(double):
    double.configure("camera=0 product=0x2303 config=0x0005 cmd=0x0248 values=7,9 "
                     "cmd=0x0249 answers=fw:5 cmd=0x024A answers=sensor:0xFB")
    with korvan.open() as cam:
        assert cam.get(0x0200, 0x48, 2) == [7, 9]
        cam.set(0x0200, 0x48, [1, 2])
        assert cam.get(0x0200, 0x48, 2) == [1, 2]
        cam.run(0x0200, 0x48)
        assert cam.config == 0x0005
        cam.config = 0x0003
        assert double.status(0).config == 0x0003
        with pytest.raises(korvan.InvalidValueError):
            cam.get(0x0200, 0x48, 17)
        # The failing layer's detail travels with the status.
        with pytest.raises(korvan.Error) as firmware:
            cam.get(0x0200, 0x49)
        assert (firmware.value.status, firmware.value.firmware_error) == (10, 5)
        with pytest.raises(korvan.Error) as sensor:
            cam.run(0x0200, 0x4A)
        assert (sensor.value.status, sensor.value.sensor_error) == (11, -5)


def test_ctrl_c_ends_a_wait_for_frames(double_environment):
    # A camera that sends its first frame only after a minute: the loop waits inside the module.
    script = textwrap.dedent("""
        import korvan, sys
        with korvan.open() as cam:
            print("waiting", flush=True)
            try:
                for frame in cam.frames():
                    pass
            except KeyboardInterrupt:
                print("interrupted", flush=True)
        print("released" if cam.closed else "still open", flush=True)
    """)
    env = dict(double_environment, KORVAN_DOUBLE_CONFIG="camera=0 product=0x2303 frame_us=60000000")
    child = subprocess.Popen([sys.executable, "-c", script], env=env, stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline().strip() == "waiting"
        time.sleep(0.3)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=5)
    finally:
        child.kill()
    assert out.split() == ["interrupted", "released"]
    assert child.returncode == 0


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


@pytest.mark.parametrize("serial", ["info", -1, 1.5, 2**64, True, b"0001"],
                         ids=["camera_info", "negative", "float", "too_large", "bool", "bytes"])
def test_open_with_a_wrong_serial_raises_and_keeps_no_camera_open(double, serial):
    double.configure("camera=0 serial=1,0,0,0 camera=1 product=0x2303 serial=2,0,0,0")
    if serial == "info":
        serial = korvan.cameras()[0]
    before = open_descriptors()
    for _ in range(3):
        with pytest.raises((TypeError, ValueError)):
            korvan.open(serial=serial)
        with pytest.raises((TypeError, ValueError)):
            korvan.open("/dev/video1", serial=serial)
    assert open_descriptors() == before
    assert sum(double.status(n).openFds for n in (0, 1)) == 0
