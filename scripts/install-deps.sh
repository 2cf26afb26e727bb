#!/usr/bin/env bash
# Installs what the build and the tests need, with apt-get, only when something is missing.
set -euo pipefail
missing=()
command -v cmake >/dev/null || missing+=(cmake)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v g++ >/dev/null || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
command -v pkg-config >/dev/null || missing+=(pkg-config)
# The Python module, its tests and its offline install (a virtual environment on Debian's packages).
[ -f /usr/include/pybind11/pybind11.h ] || missing+=(pybind11-dev)
ls /usr/include/python3*/Python.h >/dev/null 2>&1 || missing+=(python3-dev)
/usr/bin/python3 -c "import numpy" 2>/dev/null || missing+=(python3-numpy)
/usr/bin/python3 -c "import pytest" 2>/dev/null || missing+=(python3-pytest)
/usr/bin/python3 -c "import ensurepip" 2>/dev/null || missing+=(python3-venv)
/usr/bin/python3 -c "import wheel" 2>/dev/null || missing+=(python3-pip)
if [ "${KORVAN_WITH_FUZZ:-0}" = 1 ]; then
  command -v clang++ >/dev/null || missing+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
