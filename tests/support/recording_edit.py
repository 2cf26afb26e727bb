"""Edits of a KORVANSim recording's records in place, for the cases a plain simulation does not show."""
import subprocess


def _records(data, width, height):
    """(offset of the first record, bytes per record, bytes per frame) of a recording's bytes."""
    start = data.index(b"\n") + 1
    extra_lines = int(data[:start].split(b" H")[1].split(b" ")[0]) - height - 1
    frame_bytes = width * 2 * (height + extra_lines)
    return start, 6 + frame_bytes + 2 * width, frame_bytes


def _edit(path, width, height, change):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    start, record, _ = _records(data, width, height)
    for i in range((len(data) - start) // record):
        frame = start + i * record + 6
        change(data, i, frame, frame + width * 2 * height)  # the frame's image, then its extra lines
    with open(path, "wb") as f:
        f.write(data)


def drift_reference_sensor(path, width=80, height=60):
    """Makes the type D camera's reference-sensor words (words 0 to 2 of the second extra line) rise
    frame by frame, so that the converter's moving averages depend on every frame decoded before."""
    def change(data, i, _frame, extra):
        words = extra + width * 2
        for k in range(3):
            value = int.from_bytes(data[words + 2 * k:words + 2 * k + 2], "little")
            data[words + 2 * k:words + 2 * k + 2] = ((value + 97 * i) & 0xFFFF).to_bytes(2, "little")
    _edit(path, width, height, change)


def spoil_telemetry_revision(path, index, width=160, height=120):
    """Gives record `index` (from 0) another telemetry revision, so that its frame does not decode."""
    def change(data, i, _frame, telemetry):
        if i == index:
            data[telemetry + 1] ^= 0xFF
    _edit(path, width, height, change)


def spoil_record_marker(path, index, width=160, height=120):
    """Overwrites the marker that opens record `index` (from 0): reading stops there with an error."""
    def change(data, i, frame, _telemetry):
        if i == index:
            data[frame - 6] = ord("X")
    _edit(path, width, height, change)


def simulate_threading_pair(sim, directory, frames):
    """A recording of a 160 x 120 camera (model 2303) and one of a reference-strip camera (2320) whose
    reference sensor drifts, each of `frames` frames in `directory`: {model: path}."""
    paths = {}
    for model in ("2303", "2320"):
        paths[model] = str(directory / f"sample_{model}.kri")
        subprocess.run([sim, f"--model={model}", f"--frames={frames}", paths[model]], check=True,
                       capture_output=True)
    drift_reference_sensor(paths["2320"])
    return paths
