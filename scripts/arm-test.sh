#!/usr/bin/env bash
# Cross-builds the library, KORVANSim, KORVANDump, KORVANConfig and the library's tests for 64-bit ARM
# (Debian's g++-aarch64-linux-gnu, GoogleTest from Debian's sources) and runs the tests under
# qemu-aarch64: the wide-kernel tests compare the NEON kernels with the plain ones, and the golden
# table compares every decode with the x86-64 outputs. Called by scripts/test.sh; runs alone too.
#   KORVAN_ARM_TESTS=REGEX   run only the tests whose names match
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/aarch64"
export CCACHE_BASEDIR="$root"

for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  command -v "$tool" >/dev/null || { echo "***ERROR: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
done
[ -f /usr/src/googletest/CMakeLists.txt ] || { echo "***ERROR: /usr/src/googletest is missing (package googletest)" >&2; exit 1; }

# The library's test folders where the processor can make a difference: the handle's core (telemetry,
# model table), the decode steps and the kernels, the converters, rendering, measuring, and the golden
# decodes. Capture, discovery and the files are system calls the emulator passes to the host kernel.
folders="core;decode;sensor;render;measure;golden"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DKORVAN_BUILD_BENCH=OFF -DKORVAN_BUILD_PYTHON=OFF \
  -DKORVAN_GTEST_SOURCE_DIR=/usr/src/googletest "-DKORVAN_TEST_FOLDERS=$folders" >/dev/null
cmake --build "$build" -j"$(nproc)"
file -L "$build/lib/libkorvan.so.1" | grep -q "ARM aarch64" || { echo "***ERROR: the library is not built for aarch64" >&2; exit 1; }

echo "== tests under qemu-aarch64"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" ${KORVAN_ARM_TESTS:+-R "$KORVAN_ARM_TESTS"}
