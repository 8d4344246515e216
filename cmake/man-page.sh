#!/bin/sh
# man-page.sh PROGRAM NAME SUMMARY OUTPUT: writes the man page of PROGRAM from its --help and
# --version (see help-to-man.awk beside this script).
set -eu
program=$1 name=$2 summary=$3 output=$4
here=$(dirname "$0")
version=$("$program" --version)
"$program" --help |
  awk -v name="$name" -v section=1 -v summary="$summary" -v version="$version" \
    -f "$here/help-to-man.awk" >"$output.tmp"
mv "$output.tmp" "$output"
