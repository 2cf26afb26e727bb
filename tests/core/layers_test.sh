#!/usr/bin/env bash
# The library's folders are layers: each includes only folders of a lower layer (and itself), and
# calls the KrLib_Priv_ functions that core/internal.h declares for every layer only where they are
# defined in its own folder or a lower layer.
# Usage: layers_test.sh LIBRARY_SOURCE_DIR. Prints every include and call that points sideways or upward.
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
  [ "$name" = include ] || [ "$name" = abi ] || [ -n "${layer[$name]+set}" ] || { echo "$name: a folder without a layer"; status=1; }
done

# Calls through core/internal.h, which every layer includes. A definition starts at the beginning of
# a line and does not end in ';'; a use is any later mention on an indented line (a call, or a
# converter taken by address).
# Upward calls not yet turned around; each line is "caller-folder function". Remove a line when its
# call is gone; never add one.
known_upward_calls='capture KrLib_Priv_FileReadStart
capture KrLib_Priv_FileReadStop
core KrLib_Priv_DeviceGetInfo
core KrLib_Priv_SetTime
core KrLib_Priv_Decode_TEMPERATURE_16_A
core KrLib_Priv_Decode_TEMPERATURE_16_B
core KrLib_Priv_Decode_TEMPERATURE_16_D'
declare -A definedIn=()
while IFS=: read -r file _ text; do
  [[ $text =~ \;[[:space:]]*$ ]] && continue
  [[ $text =~ (KrLib_Priv_[A-Za-z0-9_]+)\( ]] || continue
  folder=${file%/*}; folder=${folder##*/}
  definedIn[${BASH_REMATCH[1]}]=$folder
done < <(grep -nE '^[A-Za-z].*\bKrLib_Priv_[A-Za-z0-9_]+\(' "$lib"/*/*.cpp)
[ ${#definedIn[@]} -gt 0 ] || { echo "no KrLib_Priv_ definitions found under $lib"; exit 1; }
while IFS=: read -r file line name; do
  folder=${file%/*}; folder=${folder##*/}
  [ -n "${layer[$folder]+set}" ] || continue
  target=${definedIn[$name]:-}
  [ -n "$target" ] && [ "$target" != "$folder" ] || continue
  [ "${layer[$target]}" -ge "${layer[$folder]}" ] || continue
  grep -qxF "$folder $name" <<<"$known_upward_calls" && continue
  echo "$file:$line: $folder (layer ${layer[$folder]}) calls $name of $target (layer ${layer[$target]})"
  status=1
done < <(awk '/^[[:space:]]/ {
                 rest = $0
                 while (match(rest, /KrLib_Priv_[A-Za-z0-9_]+/)) {
                   print FILENAME ":" FNR ":" substr(rest, RSTART, RLENGTH)
                   rest = substr(rest, RSTART + RLENGTH)
                 }
               }' "$lib"/*/*.cpp "$lib"/*/*.h)

# The list of known calls only shrinks: a listed call that no longer happens must leave the list.
while read -r folder name; do
  if ! grep -rqE "^[[:space:]]+.*\b$name\b" "$lib/$folder"; then
    echo "layers_test.sh: '$folder $name' no longer happens: remove it from known_upward_calls"
    status=1
  fi
done <<<"$known_upward_calls"
exit $status
