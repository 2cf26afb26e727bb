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
sample_s=10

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
LD_PRELOAD="$double" \
KORVAN_DOUBLE_CONFIG="camera=0 serial=0x50,0,0,0x1 unplug_after_ms=$unplug_ms replug_after=$replug_ms" \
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

sleep 5 # past the first open and the first frames
kill -0 "$tool" 2>/dev/null || { cat "$work/err.txt"; echo "***ERROR: KORVANDump ended early"; exit 1; }
read -r rss0 fds0 threads0 < <(measure)
max_rss=$rss0 max_fds=$fds0 max_threads=$threads0
echo "start: rss ${rss0} kB, descriptors ${fds0}, threads ${threads0}"

end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
  sleep $sample_s
  kill -0 "$tool" 2>/dev/null || { cat "$work/err.txt"; echo "***ERROR: KORVANDump ended early"; exit 1; }
  read -r rss fds threads < <(measure)
  [ "$rss" -le "$max_rss" ] || max_rss=$rss
  [ "$fds" -le "$max_fds" ] || max_fds=$fds
  [ "$threads" -le "$max_threads" ] || max_threads=$threads
  prune
done
read -r rss1 fds1 threads1 < <(measure)

kill -INT "$tool"
status=0
wait "$tool" || status=$?
tool=""
returns=$(grep -c 'back after' "$work/out.txt" || true)
frames=$(grep -vc -e 'back after' -e SYSTIME "$work/out.txt" || true)
echo "end:   rss ${rss1} kB, descriptors ${fds1}, threads ${threads1}"
echo "most:  rss ${max_rss} kB, descriptors ${max_fds}, threads ${max_threads}"
echo "run:   ${seconds} s, ${returns} returns of the camera, ${frames} frame lines, exit status ${status}"
cat "$work/err.txt"
[ "$status" -eq 0 ]
