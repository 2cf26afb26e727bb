#!/usr/bin/env bash
# Stores the ABI of libkorvan.so.1 in lib/abi/ after an addition to the public interface. It refuses
# when the built library removes or changes anything of the stored ABI: within .so.1 only additions are
# allowed. Usage: scripts/update-abi.sh [build folder, default build/release]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
stored=$root/lib/abi/libkorvan.so.1.abi
export CCACHE_BASEDIR="$root"
cmake --build "$build" --target korvan
library=$(find "$build/lib" -maxdepth 1 -name 'libkorvan.so.1.*' -type f | head -n 1)
[ -n "$library" ] || { echo "no libkorvan.so.1 in $build/lib"; exit 1; }
if [ -f "$stored" ]; then
  "$root/tests/public_api/check_abi.sh" "$stored" "$library"
fi
abidw --no-corpus-path --no-comp-dir-path --short-locs --type-id-style hash --exported-interfaces-only \
      --headers-dir "$root/lib/include" --drop-private-types --out-file "$stored" "$library"
echo "stored the ABI of $(basename "$library") in ${stored#"$root"/}"
