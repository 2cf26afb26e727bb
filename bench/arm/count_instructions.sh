#!/usr/bin/env bash
# Counts the instructions of each hot stage per 160 x 120 frame under qemu-aarch64, with the plain kernels
# and with the NEON ones, and prints them as a Markdown table (docs/arm.md). Needs the aarch64 build of
# scripts/arm-test.sh (or another, given as the argument).
#   bench/arm/count_instructions.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/aarch64}
export CCACHE_BASEDIR="$root"
cmake --build "$build" --target stage_instructions KORVANSim >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -shared -fPIC -O2 -o "$work/insn_count.so" "$root/bench/arm/insn_count_plugin.c"
sysroot=/usr/aarch64-linux-gnu
qemu-aarch64 -L "$sysroot" "$build/tools/sim/KORVANSim" --model=2305 --frames=2 "$work/b.kri" >/dev/null

# Instructions of one run of the program.
count() {
  qemu-aarch64 -L "$sysroot" -plugin "$work/insn_count.so" -d plugin -D "$work/log" \
    "$build/bench/arm/stage_instructions" "$@" >/dev/null
  sed -n 's/^instructions //p' "$work/log"
}

frames=4
# Per frame: the run with 1 + `frames` frames less the run with one, which holds the set-up, the reading
# and the tables made at the first frame (the undistortion table, for one).
per_frame() {
  local stage=$1 kernel=$2
  local one more
  one=$(count "$stage" "$kernel" 1 "$work/b.kri")
  more=$(count "$stage" "$kernel" $((frames + 1)) "$work/b.kri")
  echo $(((more - one) / frames))
}

echo "| stage | plain | NEON | plain / NEON |"
echo "|---|---:|---:|---:|"
for stage in copy noise undistortion lookup magnify24 magnify32 decode; do
  plain=$(per_frame "$stage" plain)
  neon=$(per_frame "$stage" wide)
  ratio=$(awk -v a="$plain" -v b="$neon" 'BEGIN { printf "%.2f", a / b }')
  echo "| $stage | $plain | $neon | $ratio |"
done
