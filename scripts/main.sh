#!/usr/bin/env bash
# Builds the kit and runs the main job: KORVANDump on sample recordings written by KORVANSim, one of
# an 80 x 60 type A camera (0x2300) and one of a 160 x 120 type B camera (0x2303). Each run prints,
# for every frame, the telemetry and the average, minimum and maximum temperature of the whole frame
# and of the scene's hot spot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target KORVANDump KORVANSim

samples="$build/samples"
mkdir -p "$samples"
"$build/tools/sim/KORVANSim" --model=2300 --frames=300 "$samples/type_a_80x60.kri"
"$build/tools/sim/KORVANSim" --model=2303 --frames=300 "$samples/type_b_160x120.kri"

echo "== $samples/type_a_80x60.kri (region 1: the whole frame, region 2: the hot spot)"
"$build/tools/dump/KORVANDump" --read-kri="$samples/type_a_80x60.kri" --region=0,0,79,59 --region=64,9,67,13
echo "== $samples/type_b_160x120.kri (region 1: the whole frame, region 2: the hot spot)"
"$build/tools/dump/KORVANDump" --read-kri="$samples/type_b_160x120.kri" --region=0,0,159,119 --region=133,19,136,23
