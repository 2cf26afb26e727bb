#!/usr/bin/env bash
# Completes command lines of the tools with their bash completion, as bash would call it, and
# compares the offers with the expected ones.
# Usage: completion_test.sh <korvan-tools.bash> <KORVANDump> <KORVANConfig> <KORVANView>
set -uo pipefail
script=$1 dump=$2 config=$3 view=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -p records/old "two words"
touch records/bench.kri records/bench2.kri "two words/a b.kri" options.txt
# shellcheck disable=SC1090
source "$script"

failed=0
# check <expected offers, sorted, "|" between> <words of the command line, the last one being completed>
check() {
  local expected=$1; shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _korvan_tool "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd'|')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: ${COMP_WORDS[*]}"; echo "  expected: $expected"; echo "  got:      $got"; failed=1
  fi
}

# Options, from each tool's own usage text (KORVANDump's and KORVANConfig's go to standard error).
check '--read-kri=' "$dump" --read
check '--read-kri=|--reconnect|--reflected-temp=|--region=' "$dump" --re
check '--dev=|--disable-always-on|--doctor' "$config" --d
check '--listen=|--loop' "$view" --l
# Files after the options that take one, with "=" split off as bash does by default, or kept.
check 'records/bench.kri|records/bench2.kri' "$dump" --read-kri = records/b
check '--read-kri=records/bench.kri|--read-kri=records/bench2.kri' "$dump" --read-kri=records/b
check 'two words/a b.kri' "$dump" --write-kri = "two words/"
check 'options.txt' "$config" --file = opt
check 'records/old' "$view" --record-dir = records/
# Values that are numbers, serials or lists: nothing to offer.
check '' "$dump" --threads = ''
check '' "$dump" --serial = 0
# Positional arguments are files (KORVANSim's and KORVANExport's outputs).
check 'options.txt' "$view" opt
exit $failed
