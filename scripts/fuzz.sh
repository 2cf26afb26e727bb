#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer (ASan + UBSan) in build/fuzz and runs each for a
# bounded time on a generated seed corpus; any crash or sanitizer report fails. Skips with a message
# when clang or libFuzzer is missing. KORVAN_FUZZ_SECONDS sets each target's time (default 20, so the
# six targets take about two minutes; the test run keeps to its time budget); KORVAN_FUZZ_TARGETS picks some of them by name.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${KORVAN_FUZZ_SECONDS:-20}
targets=${KORVAN_FUZZ_TARGETS:-"recording recording_header decode reflect_correction tool_options view_request"}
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
fuzzers=()
for t in $targets; do fuzzers+=("korvan_${t}_fuzz"); done
cmake --build "$build" -j"$(nproc)" --target "${fuzzers[@]}" korvan_fuzz_seeds

seeds="$build/corpus/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
"$build/tests/fuzz/korvan_fuzz_seeds" "$seeds"

cd "$build"
for t in $targets; do
  work="$build/corpus/work/$t"
  rm -rf "$work"
  mkdir -p "$work"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1)
  case $t in
    recording) options+=(-max_len=100000) ;;
    recording_header) options+=(-max_len=1100 -dict="$root/tests/fuzz/recording_header.dict") ;;
    decode) options+=(-max_len=40000) ;;
    reflect_correction) options+=(-max_len=40000) ;;
    tool_options) options+=(-max_len=4096 -close_fd_mask=3) ;; # the tools' own error lines are noise here
    view_request) options+=(-max_len=70000 -dict="$root/tests/fuzz/view_request.dict") ;;
  esac
  echo "fuzz: $t for ${seconds}s"
  # A crash input lands in the build folder; keep it under tests/fuzz/regressions/$t once mended.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/korvan_${t}_fuzz" "${options[@]}" -artifact_prefix="$build/crash-$t-" "$work" "$seeds/$t"
done
