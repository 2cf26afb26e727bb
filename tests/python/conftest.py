"""Fixtures of the Python tests: recordings made by KORVANSim, KORVANDump's view of them, and the
camera double, driven through its control interface in this process."""
import ctypes
import os
import subprocess

import pytest

import korvan


def _tool(variable):
    path = os.environ.get(variable, "")
    if not path or not os.access(path, os.X_OK):
        pytest.skip(f"{variable} does not name a built tool ({path!r})")
    return path


@pytest.fixture
def simulate(tmp_path):
    """simulate(model, frames, *options) -> path of a fresh KORVANSim recording."""
    sim = _tool("KORVAN_KORVANSIM")

    def make(model="2303", frames=30, *options):
        path = tmp_path / f"{model}-{frames}{''.join(options)}.kri"
        subprocess.run([sim, f"--model={model}", f"--frames={frames}", *options, str(path)], check=True,
                       capture_output=True)
        return str(path)

    return make


@pytest.fixture
def dump_lines():
    """dump_lines(recording) -> KORVANDump's frame lines, split into columns."""
    dump = _tool("KORVAN_KORVANDUMP")

    def run(path):
        out = subprocess.run([dump, f"--read-kri={path}"], check=True, capture_output=True, text=True).stdout
        return [line.split() for line in out.splitlines()[1:] if line.strip()]

    return run


class CameraDouble:
    """The camera double's control interface (tests/double/camera_double.h)."""

    class Status(ctypes.Structure):
        _fields_ = [("configured", ctypes.c_int), ("present", ctypes.c_int), ("config", ctypes.c_ushort),
                    ("openFds", ctypes.c_uint), ("opens", ctypes.c_uint), ("clockWrites", ctypes.c_uint),
                    ("clock", ctypes.c_ubyte * 8)]

    def __init__(self, process):
        self._lib = process

    def configure(self, text):
        if self._lib.korvan_double_configure(text.encode()) != 0:
            raise ValueError(self._lib.korvan_double_last_error())

    def status(self, camera):
        out = self.Status()
        assert self._lib.korvan_double_camera_get(camera, ctypes.byref(out)) == 0
        return out


@pytest.fixture
def double():
    """The camera double, when this process runs with it preloaded; reset to no cameras afterwards."""
    process = ctypes.CDLL(None)
    if not hasattr(process, "korvan_double_configure"):
        pytest.skip("the camera double is not preloaded (run the tests through ctest, or set LD_PRELOAD)")
    process.korvan_double_last_error.restype = ctypes.c_char_p
    cameras = CameraDouble(process)
    yield cameras
    cameras.configure("")


@pytest.fixture
def double_environment():
    """The environment for a child process that runs against the camera double."""
    if "korvan_camera_double" not in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the camera double is not preloaded (run the tests through ctest, or set LD_PRELOAD)")
    return dict(os.environ)
