"""KORVANExport on several decoding threads writes what one thread writes: the same files with the same
bytes, the same sidecar, and on a failure the same message, status and nothing left behind."""
import os
import shutil
import subprocess

import pytest

from recording_edit import simulate_threading_pair, spoil_telemetry_revision

EXPORT = os.environ["KORVAN_EXPORT_BINARY"]
SIM = os.environ["KORVAN_SIM_BINARY"]
FRAMES = 30  # spans the simulated camera's first FFC
THREADS = "3"  # more threads than cores: batches finish out of order


def run(args, cwd):
    return subprocess.run([EXPORT] + args, capture_output=True, text=True, cwd=cwd, timeout=300)


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    return simulate_threading_pair(SIM, tmp_path_factory.mktemp("recordings"), FRAMES)


def matroska_packets(path):
    """The video's packets, their times and flags: a Matroska file also holds a random segment ID."""
    packets = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0", "-c", "copy", "-f", "framemd5", "-"],
                             check=True, capture_output=True).stdout
    flags = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=pts,flags", "-of", "csv", path],
                           check=True, capture_output=True).stdout
    return packets + flags


def contents(directory):
    result = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if name.endswith(".mkv"):
            result[name] = matroska_packets(path)
        else:
            with open(path, "rb") as f:
                result[name] = f.read()
    return result


JOBS = [
    # (name, model, arguments)
    ("picture_sequence", "2303", ["--magnify", "--colour-bar", "--markers", "--region=20,20,60,50",
                                  "--frames=3-25", "pic_%03d.png"]),
    ("radiometric_png_by_time", "2303", ["--radiometric", "--time=0.2-1.9", "k_%03d.png"]),
    ("csv_measurement", "2303", ["--every=4", "--unit=F", "--emissivity=0.9", "t_%02d.csv"]),
    ("tiff_stack_and_plot", "2303", ["--plot=plot.png", "--ellipse=10,10,40,30", "stack.tif"]),
    ("float_tiff", "2303", ["--float", "--unit=K", "--frames=2-29", "float.tif"]),
    ("lossless_video", "2303", ["thermal.mkv"]),
    ("colour_video", "2303", ["--magnify", "--isotherm=30,40", "--frames=1-12", "colour.mp4"]),
    # The reference strip's averages carry from frame to frame: the export keeps to one thread.
    ("reference_strip_selection", "2320", ["--frames=5-23", "--every=3", "strip.tif"]),
]


@pytest.mark.parametrize("job", JOBS, ids=[j[0] for j in JOBS])
def test_threads_write_the_same_files(job, recordings, tmp_path):
    _, model, args = job
    written = {}
    for threads in ("1", THREADS):
        directory = tmp_path / threads
        directory.mkdir()
        result = run(["--read-kri=" + recordings[model], "--quiet", "--threads=" + threads] + args, directory)
        assert (result.returncode, result.stderr) == (0, ""), result.stderr
        written[threads] = contents(directory)
    assert sorted(written[THREADS]) == sorted(written["1"])
    assert len(written["1"]) >= 2  # the output and its sidecar
    for name, data in written["1"].items():
        assert written[THREADS][name] == data, name


def test_a_frame_that_fails_to_decode_ends_the_export_as_on_one_thread(recordings, tmp_path):
    """Frame 17 carries another telemetry revision: the export stops there with the one-thread message,
    and the pictures of the frames around it, written ahead by other threads, are gone too."""
    damaged = str(tmp_path / "damaged.kri")
    shutil.copy(recordings["2303"], damaged)
    spoil_telemetry_revision(damaged, 16)

    outcomes = {}
    for threads in ("1", THREADS):
        directory = tmp_path / threads
        directory.mkdir()
        result = run(["--read-kri=" + damaged, "--threads=" + threads, "--magnify", "f_%03d.png"], directory)
        outcomes[threads] = (result.returncode, result.stderr)
        assert os.listdir(directory) == []
    assert outcomes["1"][0] == 1
    assert outcomes["1"][1].startswith("***ERROR:cannot decode frame 17: ")
    assert outcomes[THREADS] == outcomes["1"]
