#!/usr/bin/env bash
# The library's folders are layers: each includes only folders of a lower layer (and itself).
# Usage: layers_test.sh LIBRARY_SOURCE_DIR. Prints every include that points sideways or upward.
set -euo pipefail
lib=$1
declare -A layer=([core]=0 [control]=1 [render]=1 [sensor]=1 [decode]=2 [capture]=2 [file]=3 [measure]=3)
status=0
for folder in "${!layer[@]}"; do
  [ -d "$lib/$folder" ] || { echo "no folder $lib/$folder"; status=1; continue; }
  while IFS=: read -r file line target; do
    if [ "$target" != "$folder" ] && [ -n "${layer[$target]+set}" ] && [ "${layer[$target]}" -ge "${layer[$folder]}" ]; then
      echo "$file:$line: $folder (layer ${layer[$folder]}) includes $target (layer ${layer[$target]})"
      status=1
    fi
  done < <(grep -rnoE '^#include "[a-z_]+/' "$lib/$folder" | sed -E 's/:#include "([a-z_]+)\/$/:\1/')
done
for dir in "$lib"/*/; do
  name=$(basename "$dir")
  [ "$name" = include ] || [ -n "${layer[$name]+set}" ] || { echo "$name: a folder without a layer"; status=1; }
done
exit $status
