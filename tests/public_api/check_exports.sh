#!/usr/bin/env bash
# Checks the shared library's dynamic symbol table: nothing exported beyond the KrLib_ functions,
# the six classes and g_colTabSize, and nothing that the headers declare and the library defines
# left hidden (which is also how a KrLib_ function without C linkage shows up).
# Usage: check_exports.sh <libkorvan.so> <libkorvan_internal.a> <header>...
set -euo pipefail
export LC_ALL=C # one collation for sort and comm
shared=$1 archive=$2
shift 2
classes='MovingAvg|Undistortion|PMutex|PCond|PInProcMutex|PInProcCond'
failed=0

# Exported names, without their version suffix; the version node itself is no symbol of ours.
exports=$(nm -D --defined-only --format=posix "$shared" | awk '$2 != "A" { sub(/@.*/, "", $1); print $1 }' | sort -u)
[ -n "$exports" ] || { echo "no exports read from $shared"; exit 1; }

while IFS=$'\t' read -r raw demangled; do
  if [[ $raw =~ ^KrLib_[A-Za-z0-9_]+$ || $raw == g_colTabSize ]]; then continue; fi
  if [[ $demangled =~ ^($classes):: || $demangled =~ ^(typeinfo\ for|typeinfo\ name\ for|vtable\ for)\ ($classes)$ ]]; then
    continue
  fi
  echo "unexpected export: $raw ($demangled)"
  failed=1
done < <(paste <(echo "$exports") <(echo "$exports" | c++filt))

# What the library defines (global text and data; weak text is inline code that users emit
# themselves), demangled and cut at the parameter list.
defined=$(nm --defined-only --format=posix "$archive" 2>/dev/null | awk '$2 ~ /^[TDRBV]$/ { print $1 }' \
          | c++filt | sed 's/(.*//' | sort -u)
declared=$(cat "$@" | grep -oE '\b(KrLib_[A-Za-z0-9_]+|g_colTabSize)\b' | sort -u)

report() { # report <message> <names, one a line>
  [ -n "$2" ] || return 0
  sed "s/^/$1: /" <<<"$2"
  failed=1
}

report "declared and defined but not exported with C linkage" \
  "$(comm -23 <(comm -12 <(echo "$declared") <(echo "$defined")) <(echo "$exports"))"

# Every member, vtable and typeinfo of the six classes that the library defines is exported too.
exported_demangled=$(echo "$exports" | c++filt | sed 's/(.*//' | sort -u)
report "class symbol defined but not exported" \
  "$(comm -23 <(echo "$defined" | grep -E "^(($classes)::|(vtable|typeinfo|typeinfo name) for ($classes)$)" || true) \
              <(echo "$exported_demangled"))"

if [ $failed -eq 0 ]; then
  echo "exports ok: $(echo "$exports" | wc -l) symbols"
fi
exit $failed
