"""Builds the korvan module with the kit's CMake build and installs it into the running interpreter.

    python3 -m venv --system-site-packages ~/korvan-env
    ~/korvan-env/bin/pip install --no-build-isolation ./python

needs no package index: numpy, pybind11, setuptools and wheel come from Debian's packages.
"""
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent.parent


def version():
    match = re.search(r"project\(korvan VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())
    return match.group(1)


class CMakeBuild(build_ext):
    """Configures the kit for this interpreter and builds the module target only."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.check_call(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                               f"-DPython3_EXECUTABLE={sys.executable}", "-DKORVAN_BUILD_PYTHON=ON",
                               "-DKORVAN_BUILD_TESTS=OFF", "-DKORVAN_BUILD_TOOLS=OFF", "-DKORVAN_BUILD_BENCH=OFF"])
        subprocess.check_call(["cmake", "--build", str(build), "--target", "korvan_python"])
        module = pathlib.Path(self.get_ext_fullpath(ext.name))
        module.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(build / "python" / module.name, module)
        shutil.copyfile(build / "python" / "korvan.pyi", module.parent / "korvan.pyi")


setup(
    name="korvan",
    version=version(),
    description="USB thermal cameras and their recordings, with numpy",
    ext_modules=[Extension("korvan", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    install_requires=["numpy"],
    zip_safe=False,
)
