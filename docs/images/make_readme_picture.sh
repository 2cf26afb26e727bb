#!/usr/bin/env bash
# Remakes the README's picture: frame 150 of a KORVANSim recording of a 160 x 120 type B camera, in the
# iron palette, magnified, with the colour bar and the hottest and coldest pixel.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="${1:-$root/build/release}"
cmake --build "$build" -j2 --target KORVANSim KORVANExport >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/sim/KORVANSim" --model=2303 --frames=300 --seed=1 "$work/sample.kri" >/dev/null 2>&1
"$build/tools/export/KORVANExport" --read-kri="$work/sample.kri" --frames=150 --magnify --colour-bar --markers \
  "$work/picture.png"
cp "$work/picture.png" "$root/docs/images/type_b_160x120.png"
echo "wrote $root/docs/images/type_b_160x120.png"
