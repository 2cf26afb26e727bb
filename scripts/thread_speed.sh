#!/usr/bin/env bash
# Measures decoding on several threads as ratios in one run: each KORVANExport and KORVANDump --read-kri
# job on a 3000-frame 160 x 120 recording, with --threads=1 and --threads=N (default: online CPUs),
# the two taken in turn, best of ROUNDS. The machine's load is printed before and after: other work on
# the cores lowers the ratio.
# Usage: scripts/thread_speed.sh [BUILD_DIRECTORY] [ROUNDS] [N]
set -euo pipefail
shopt -s inherit_errexit
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
rounds="${2:-3}"
threads="${3:-$(getconf _NPROCESSORS_ONLN)}"
cmake --build "$build" -j2 --target KORVANExport KORVANDump KORVANSim >/dev/null
export_tool="$build/tools/export/KORVANExport"
dump_tool="$build/tools/dump/KORVANDump"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tools/sim/KORVANSim" --model=2303 --frames=3000 "$work/speed.kri" >/dev/null 2>&1

# Seconds one command takes, its output going to a fresh directory.
seconds() {
    rm -rf "$work/out" && mkdir "$work/out"
    local start=$EPOCHREALTIME
    (cd "$work/out" && "$@" >/dev/null)
    echo "$EPOCHREALTIME - $start" | bc -l
}

# job NAME TOOL ARGUMENTS...: the best time of each thread count and their ratio.
job() {
    local name=$1
    shift
    local one=1000000 many=1000000 t
    for ((round = 0; round < rounds; ++round)); do
        t=$(seconds "$@" --threads=1)
        one=$(echo "if ($t < $one) $t else $one" | bc -l)
        t=$(seconds "$@" --threads="$threads")
        many=$(echo "if ($t < $many) $t else $many" | bc -l)
    done
    printf '%-34s %8.3f s %8.3f s %6.2fx\n' "$name" "$one" "$many" "$(echo "$one / $many" | bc -l)"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(getconf _NPROCESSORS_ONLN) online CPUs"
printf '%-34s %10s %10s %7s\n' "job (3000 frames unless said)" "1 thread" "$threads threads" "ratio"
recording="--read-kri=$work/speed.kri"
job "export 16-bit TIFF stack" "$export_tool" "$recording" --quiet stack.tif
job "export float TIFF in C" "$export_tool" "$recording" --quiet --float float.tif
job "export 16-bit PNG per frame" "$export_tool" "$recording" --quiet --radiometric k_%04d.png
job "export CSV per frame (1000)" "$export_tool" "$recording" --quiet --frames=1-1000 t_%04d.csv
job "export pictures x3 + bar (300)" "$export_tool" "$recording" --quiet --frames=1-300 --magnify --colour-bar \
    --markers p_%04d.png
job "export FFV1 MKV" "$export_tool" "$recording" --quiet thermal.mkv
job "export H.264 MP4 x3 (1000)" "$export_tool" "$recording" --quiet --frames=1-1000 --magnify colour.mp4
job "dump text statistics" "$dump_tool" "$recording"
job "dump JSON lines, library stats" "$dump_tool" "$recording" --format=jsonl --ellipse=10,10,60,40 \
    --stats=min,p90,median
job "dump --frame" "$dump_tool" "$recording" --frame
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
