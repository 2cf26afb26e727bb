#!/usr/bin/env bash
# Compares the built libkorvan.so.1 with the ABI stored in the repository: a removed or changed
# exported function, variable or public type fails; an addition passes. The stored ABI holds the types
# of the public header only (scripts/update-abi.sh), so the handle's record and the other internal
# types stay declarations there, which any definition matches.
# Usage: check_abi.sh <stored.abi> <libkorvan.so>
set -uo pipefail
stored=$1 library=$2
command -v abidiff >/dev/null || { echo "abidiff not found (Debian package abigail-tools)"; exit 1; }
[ -f "$stored" ] || { echo "no stored ABI at $stored (scripts/update-abi.sh writes it)"; exit 1; }

# Exit status: 0 for no change but additions (--no-added-syms leaves them out of the verdict), bit 2
# (4) for a change, bit 3 (8) for an incompatible one such as a removal, 1 and 2 for errors.
report=$(abidiff --no-added-syms --exported-interfaces-only "$stored" "$library" 2>&1)
status=$?
if [ $status -ne 0 ]; then
  echo "$report"
  echo "the ABI of $(basename "$library") differs from $stored beyond additions (abidiff status $status)"
  exit 1
fi
echo "ABI kept: no exported function, variable or public type removed or changed"
