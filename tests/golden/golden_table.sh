#!/usr/bin/env bash
# The golden table of decodes: writes KORVANSim recordings of every converter type, decodes them under
# every setting and output mode (golden_decodes) and with KORVANDump, and compares the checksums with
# the expected ones, which an x86-64 build wrote. Any build, native or emulated, must give them all.
#
#   golden_table.sh [--write] EXPECTED KORVANSim KORVANDump golden_decodes [RUNNER ARGS...]
#
# RUNNER runs programs built for another processor (qemu-aarch64 -L /usr/aarch64-linux-gnu). --write
# writes EXPECTED instead of comparing. On a difference the lines that differ are printed, and how to
# print a case's every byte on each build, to compare them with diff.
set -euo pipefail
write=0
if [ "${1:-}" = --write ]; then
  write=1
  shift
fi
[ $# -ge 4 ] || { echo "usage: $0 [--write] EXPECTED KORVANSim KORVANDump golden_decodes [RUNNER ARGS...]" >&2; exit 2; }
expected=$1 sim=$2 dump=$3 decodes=$4
shift 4
runner=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Recordings stamped from a fixed time, read in one time zone: the same bytes and lines on every run.
export SOURCE_DATE_EPOCH=1700000000 TZ=UTC

# Recordings: type A with and without the circumference correction's model, type B at both sizes and
# resolutions and with undistortion on by default, type D and the same model read as type B.
recordings=(
  "a-80x60 --model=2300"
  "a-160x120 --model=2302"
  "b-80x60 --model=2301"
  "b-80x60-res10 --model=2301 --resolution=10"
  "b-160x120-undist --model=2303"
  "b-160x120 --model=2305"
  "d-80x60 --model=2320"
  "d-80x60-as-b --model=2320 --no-reference"
)
# KORVANDump's own outputs of each recording: temperatures of the frame, statistics, raw words.
dump_options=(
  "--frame"
  "--frame --undist --window-correction=1"
  "--raw"
  "--stats=min,max,mean --format=csv --emissivity=0.9 --reflected-temp=300"
  "--nocfc --point=10,10 --ellipse=5,5,40,30"
)

actual="$work/actual"
: >"$actual"
paths=()
for recording in "${recordings[@]}"; do
  read -r name options <<<"$recording"
  path="$work/$name.kri"
  # shellcheck disable=SC2086 # the options are words
  "${runner[@]}" "$sim" $options --frames=4 --seed=3 "$path" >/dev/null
  echo "recording $name $(sha256sum <"$path" | cut -c1-16)" >>"$actual"
  for options in "${dump_options[@]}"; do
    # shellcheck disable=SC2086
    sum=$("${runner[@]}" "$dump" --read-kri="$path" $options 2>&1 | sha256sum | cut -c1-16)
    echo "dump $name ${options// /_} $sum" >>"$actual"
  done
  paths+=("$path")
done
"${runner[@]}" "$decodes" "${paths[@]}" >>"$actual"

if [ $write = 1 ]; then
  cp "$actual" "$expected"
  echo "wrote $(wc -l <"$expected") cases to $expected"
  exit 0
fi
if diff -u "$expected" "$actual" >"$work/diff"; then
  echo "all $(wc -l <"$expected") cases as expected"
  exit 0
fi
echo "cases that differ from $expected (- expected, + this build):"
grep '^[-+][^-+]' "$work/diff" || true
cat <<HELP
To see a case in full, write the recording (KORVANSim OPTIONS --frames=4 --seed=3 FILE.kri, options as
above) on this build and the reference one and compare, per case:
  golden_decodes --full=SETTINGS:MODE FILE.kri      (a decode case: recording settings mode checksum)
  KORVANDump --read-kri=FILE.kri OPTIONS            (a dump case: underscores stand for spaces)
HELP
exit 1
