#!/usr/bin/env bash
# Renders each manual page as man shows it, failing on any warning of man or groff, and checks that
# help2man found the page's parts in the tool's --help.
# Usage: man_pages_test.sh <page.1>...
set -euo pipefail
failed=0
for page in "$@"; do
  name=$(basename "$page" .1)
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || {
    echo "$name: man failed: $warnings"; failed=1; continue; }
  if [ -n "$warnings" ]; then
    echo "$name: warnings:"; echo "$warnings"; failed=1
  fi
  for part in '^\.SH NAME$' "^$name \\\\- " '^\.SH SYNOPSIS$' '^\.SH DESCRIPTION$' '^\.SH OPTIONS$' '^\\fB\\-\\-' \
              '^\.SH "SEE ALSO"$'; do
    grep -q -- "$part" "$page" || { echo "$name: no line matching $part"; failed=1; }
  done
done
exit $failed
