"""KORVANDump --read-kri on several decoding threads prints what one thread prints: the same records in
the same order, and on a damaged recording the same lines, message and status."""
import os
import shutil
import subprocess

import pytest

from recording_edit import simulate_threading_pair, spoil_record_marker

DUMP = os.environ["KORVAN_DUMP_BINARY"]
SIM = os.environ["KORVAN_SIM_BINARY"]
FRAMES = 40  # spans the simulated camera's first FFC
THREADS = "3"  # more threads than cores: batches finish out of order


def dump(args):
    result = subprocess.run([DUMP] + args, capture_output=True, text=True, timeout=300)
    return result.returncode, result.stdout, result.stderr


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    return simulate_threading_pair(SIM, tmp_path_factory.mktemp("recordings"), FRAMES)


RUNS = [
    # (name, model, options)
    ("text_statistics", "2303", []),
    ("csv_raw_rectangles", "2303", ["--format=csv", "--raw", "--region=0,0,40,30", "--region=50,50,100,90"]),
    ("jsonl_library_statistics", "2303", ["--format=jsonl", "--unit=C", "--ellipse=10,10,60,40",
                                          "--stats=min,p90,median", "--emissivity=0.95"]),
    ("frame_dump_without_ffc", "2303", ["--frame", "--ignore-ffc"]),
    # The reference strip's averages carry from frame to frame: the dump keeps to one thread.
    ("reference_strip", "2320", ["--format=jsonl"]),
]


@pytest.mark.parametrize("case", RUNS, ids=[r[0] for r in RUNS])
def test_threads_print_what_one_thread_prints(case, recordings):
    _, model, options = case
    one = dump(["--read-kri=" + recordings[model], "--threads=1"] + options)
    assert one[0] == 0 and one[2] == "", one[2]
    assert len(one[1].splitlines()) >= FRAMES
    assert dump(["--read-kri=" + recordings[model], "--threads=" + THREADS] + options) == one


def test_a_damaged_record_ends_the_run_as_on_one_thread(recordings, tmp_path):
    damaged = str(tmp_path / "damaged.kri")
    shutil.copy(recordings["2303"], damaged)
    spoil_record_marker(damaged, 21)
    one = dump(["--read-kri=" + damaged, "--threads=1", "--format=csv"])
    assert one[0] == 1
    assert len(one[1].splitlines()) == 22  # the header and the 21 whole records before
    assert one[2] == f"***ERROR:Cannot read the recording {damaged} (24: invalid file format)\n"
    assert dump(["--read-kri=" + damaged, "--threads=" + THREADS, "--format=csv"]) == one


@pytest.mark.parametrize("value", ["0", "-1", "two", "65", ""])
def test_bad_thread_counts_are_refused(value, recordings):
    status, out, err = dump(["--read-kri=" + recordings["2303"], "--threads=" + value])
    assert (status, out) == (1, "")
    assert err == f"***ERROR:Invalid value of --threads= (1 to 64): {value}\n"
