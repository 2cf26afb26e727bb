#!/usr/bin/env bash
# Measures passive playback with decoding, and the time-based gain pre-scans, of a 3000-frame 160 x 120
# recording as shares of the speed of reading the file, in one run, pinned to one core when taskset is
# there. The kernels are the widest the processor has, or those of --instruction-set (or of the
# environment variable KORVAN_INSTRUCTION_SET): avx512, avx2 or plain.
# Usage: scripts/playback_speed.sh [--instruction-set=NAME] [BUILD_DIRECTORY]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
limit=()
if [[ "${1:-}" == --instruction-set=* ]]; then
  limit=("$1")
  shift
fi
build="${1:-$root/build/release}"
cmake --build "$build" -j2 --target korvan_playback_speed KORVANSim >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/sim/KORVANSim" --model=2304 --frames=3000 "$work/speed.kri" >/dev/null 2>&1
pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c 1)
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
"${pin[@]}" "$build/bench/korvan_playback_speed" "${limit[@]}" "$work/speed.kri"
