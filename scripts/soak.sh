#!/usr/bin/env bash
# Long run of KORVANDump --reconnect, recording, against the camera double, which is unplugged every
# few seconds and comes back. Reports the tool's resident memory, open descriptors and threads at
# the start and at the end (and their highest), so that growth over hours shows.
# Usage: scripts/soak.sh [SECONDS (default 1800)] [BUILD DIR (default build/release)]
#        SOAK_UNPLUG_MS (default 4000) and SOAK_REPLUG_MS (default 1000) set the unplug rhythm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-1800}
build=${2:-$root/build/release}
unplug_ms=${SOAK_UNPLUG_MS:-4000}
replug_ms=${SOAK_REPLUG_MS:-1000}
sample_s=2

dump="$build/tools/dump/KORVANDump"
double=$(find "$build/tests/double" -maxdepth 1 -name 'libkorvan_camera_double*.so' -print -quit)
[ -x "$dump" ] || { echo "***ERROR: $dump not built (cmake --build $build --target KORVANDump)"; exit 1; }
[ -n "$double" ] || { echo "***ERROR: the camera double is not built (target korvan_camera_double)"; exit 1; }

work=$(mktemp -d)
tool=""
cleanup() {
  [ -z "$tool" ] || kill "$tool" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The double's camera leaves unplug_ms after each start of streaming and is back replug_ms later.
# The double lives in the tool's process: it keeps no log of requests, so that what grows is the tool.
LD_PRELOAD="$double" \
KORVAN_DOUBLE_CONFIG="camera=0 serial=0x50,0,0,0x1 unplug_after_ms=$unplug_ms replug_after=$replug_ms record_requests=0" \
  nice "$dump" --reconnect --write-kri="$work/soak.kri" >"$work/out.txt" 2>"$work/err.txt" &
tool=$!

# VmRSS (kB), descriptors, threads of the tool.
measure() {
  local rss threads fds
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$tool/status")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$tool/status")
  fds=$(ls "/proc/$tool/fd" | wc -l)
  echo "$rss $fds $threads"
}

# Closed recordings are removed as the run goes, so that the disk does not fill.
prune() {
  ls -t "$work"/soak*.kri 2>/dev/null | tail -n +3 | xargs -r rm -f
}

# The camera comes and goes, and with it the capture threads and descriptors: the figures are the
# highest over a window of several unplug cycles at the start and at the end, so they do not depend
# on where in a cycle a sample falls.
window=$(( seconds / 4 < 60 ? seconds / 4 : 60 ))
[ "$window" -ge $sample_s ] || window=$sample_s
samples="$work/samples.txt"
started=$SECONDS
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  sleep $sample_s
  kill -0 "$tool" 2>/dev/null || { cat "$work/err.txt"; echo "***ERROR: KORVANDump ended early"; exit 1; }
  echo "$((SECONDS - started)) $(measure)" >>"$samples"
  prune
done

kill -TERM "$tool"
status=0
wait "$tool" || status=$?
tool=""
returns=$(grep -c 'back after' "$work/out.txt" || true)
frames=$(grep -vc -e 'back after' -e SYSTIME "$work/out.txt" || true)
awk -v window="$window" -v total="$seconds" '
  function keep(a, i) { if ($i > a[i]) a[i] = $i }
  $1 <= window { for (i = 2; i <= 4; ++i) keep(first, i) }
  $1 > total - window { for (i = 2; i <= 4; ++i) keep(last, i) }
  { for (i = 2; i <= 4; ++i) keep(most, i) }
  END {
    printf "start: rss %d kB, descriptors %d, threads %d (highest in the first %d s)\n", first[2], first[3], first[4], window
    printf "end:   rss %d kB, descriptors %d, threads %d (highest in the last %d s)\n", last[2], last[3], last[4], window
    printf "most:  rss %d kB, descriptors %d, threads %d\n", most[2], most[3], most[4]
  }' "$samples"
echo "run:   ${seconds} s, ${returns} returns of the camera, ${frames} frame lines, exit status ${status}"
cat "$work/err.txt"
[ "$status" -eq 0 ]
