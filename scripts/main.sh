#!/usr/bin/env bash
# Builds the kit and runs the main job: KORVANDump on sample recordings written by KORVANSim, one of
# an 80 x 60 type A camera (0x2300) and one of a 160 x 120 type B camera (0x2303). Each run prints,
# for every frame, the telemetry and the average, minimum and maximum temperature of the whole frame
# and of the scene's hot spot. KORVANExport then writes, for each recording, a coloured picture with
# a colour bar and the hot-spot marker, a radiometric TIFF stack and a plot of the hot spot over time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target KORVANDump KORVANSim KORVANExport

samples="$build/samples"
mkdir -p "$samples"
"$build/tools/sim/KORVANSim" --model=2300 --frames=300 "$samples/type_a_80x60.kri"
"$build/tools/sim/KORVANSim" --model=2303 --frames=300 "$samples/type_b_160x120.kri"

echo "== $samples/type_a_80x60.kri (region 1: the whole frame, region 2: the hot spot)"
"$build/tools/dump/KORVANDump" --read-kri="$samples/type_a_80x60.kri" --region=0,0,79,59 --region=64,9,67,13
echo "== $samples/type_b_160x120.kri (region 1: the whole frame, region 2: the hot spot)"
"$build/tools/dump/KORVANDump" --read-kri="$samples/type_b_160x120.kri" --region=0,0,159,119 --region=133,19,136,23

# Pictures: frame 150 of each recording, a TIFF stack of every frame, the hot spot over time.
export_tool="$build/tools/export/KORVANExport"
for sample in "type_a_80x60:64,9,67,13" "type_b_160x120:133,19,136,23"; do
  name=${sample%%:*}
  spot=${sample#*:}
  "$export_tool" --read-kri="$samples/$name.kri" --frames=150 --magnify --colour-bar --markers "$samples/$name.png"
  "$export_tool" --read-kri="$samples/$name.kri" --quiet "$samples/$name.tif"
  "$export_tool" --read-kri="$samples/$name.kri" --quiet --region="$spot" --plot="$samples/${name}_hot_spot.png"
  echo "== $name: picture $samples/$name.png, radiometric TIFF $samples/$name.tif," \
       "plot of the hot spot $samples/${name}_hot_spot.png (each with a .json sidecar)"
done
