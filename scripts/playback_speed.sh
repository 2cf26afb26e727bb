#!/usr/bin/env bash
# Measures passive playback with decoding, and the time-based gain pre-scans, of a 3000-frame 160 x 120
# recording as shares of the speed of reading the file, in one run, pinned to one core when taskset is
# there. Usage: scripts/playback_speed.sh [BUILD_DIRECTORY]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/release}"
cmake --build "$build" -j2 --target korvan_playback_speed KORVANSim >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/sim/KORVANSim" --model=2304 --frames=3000 "$work/speed.kri" >/dev/null 2>&1
pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c 1)
fi
"${pin[@]}" "$build/bench/korvan_playback_speed" "$work/speed.kri"
