#!/usr/bin/env bash
# Builds the recording fuzz target with clang and libFuzzer (ASan + UBSan) in build/fuzz and runs it
# for a bounded time on a generated seed corpus; any crash or sanitizer report fails. Skips with a
# message when clang or libFuzzer is missing. KORVAN_FUZZ_SECONDS sets the time (default 60).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${KORVAN_FUZZ_SECONDS:-60}
build="$root/build/fuzz"

if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
  echo "fuzz: clang not found, skipping (install clang and libclang-rt-14-dev)"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  echo "fuzz: libFuzzer not available to clang, skipping (install libclang-rt-14-dev)"
  exit 0
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVAN_SANITIZE=address,undefined -DKORVAN_FUZZ=ON \
  -DKORVAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target korvan_recording_fuzz korvan_fuzz_seeds

seeds="$build/corpus/seeds"
work="$build/corpus/work"
rm -rf "$seeds" "$work"
mkdir -p "$seeds" "$work"
"$build/tests/fuzz/korvan_fuzz_seeds" "$seeds"

echo "fuzz: recording opener and passive reading for ${seconds}s"
cd "$build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/tests/fuzz/korvan_recording_fuzz" -max_total_time="$seconds" -max_len=100000 -timeout=20 \
  -rss_limit_mb=2048 -print_final_stats=1 "$work" "$seeds"
