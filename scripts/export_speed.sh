#!/usr/bin/env bash
# Measures KORVANExport's speed as ratios in one run: a 16-bit TIFF stack of a 3000-frame 160 x 120
# recording against reading and decoding it, and video export against the camera's frame rate.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build/release}"
cmake --build "$build" -j2 --target korvan_export_speed KORVANSim >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/sim/KORVANSim" --model=2303 --frames=3000 "$work/speed.kri" >/dev/null 2>&1
"$build/bench/korvan_export_speed" "$work/speed.kri" "$work"
