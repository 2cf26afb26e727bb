#!/usr/bin/env bash
# Builds the kit and runs every test: a normal build, a 64-bit ARM cross build run under qemu, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, a ThreadSanitizer build of the threaded tests,
# and the fuzz targets for a bounded time.
# The sanitizer builds are unoptimised: they compile much faster and check just as much.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
with_fuzz=0
[ -x "$root/scripts/fuzz.sh" ] && with_fuzz=1 # the fuzz targets need clang
KORVAN_WITH_FUZZ=$with_fuzz "$root/scripts/install-deps.sh"
jobs=$(nproc)
# Paths relative to the checkout let a compiler cache serve every clone of the repository.
export CCACHE_BASEDIR="$root"
# Debug builds record their directory: without this, every clone would miss the cache for them.
export CCACHE_NOHASHDIR=1

build() {
  local name=$1; shift
  cmake -S "$root" -B "$root/build/$name" -G Ninja "$@" >/dev/null
  cmake --build "$root/build/$name" -j"$jobs"
}

echo "== configuring the library and its tests without the tools"
cmake -S "$root" -B "$root/build/notools" -G Ninja -DKORVAN_BUILD_TOOLS=OFF -DKORVAN_BUILD_BENCH=OFF >/dev/null

echo "== normal build"
build release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir "$root/build/release" --output-on-failure -j"$jobs"

echo "== Python module: the documented offline install, and its speed against C"
"$root/scripts/python-install-check.sh" "$root/build/release/tools/sim/KORVANSim"
PYTHONPATH="$root/build/release/python" /usr/bin/python3 "$root/bench/python/python_speed.py" --floor 0 \
  --sim "$root/build/release/tools/sim/KORVANSim" --loop "$root/build/release/python/korvan_kelvin_loop"

echo "== Debian packages: build and lintian (scripts/package.sh --install-test also installs them)"
"$root/scripts/package.sh"

echo "== 64-bit ARM: cross build, its tests and the golden decodes under qemu"
"$root/scripts/arm-test.sh"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build"
build asan -DCMAKE_BUILD_TYPE=Debug -DKORVAN_SANITIZE=address,undefined -DKORVAN_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j"$jobs"

echo "== ThreadSanitizer build (threaded tests)"
build tsan -DCMAKE_BUILD_TYPE=Debug -DKORVAN_SANITIZE=thread -DKORVAN_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build/tsan" --output-on-failure -j"$jobs" -L threaded

if [ -x "$root/scripts/fuzz.sh" ]; then
  echo "== fuzzing"
  "$root/scripts/fuzz.sh"
fi
