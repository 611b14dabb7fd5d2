#!/usr/bin/env bash
# Runs CTest with the arguments given (a --preset, -R ...) and then prints the slowest
# tests of the run, so that a test that grows slow is seen where it costs CI its time.
#
#   bash tests/ctest.sh --preset default [more ctest arguments]
#
# QV_SLOWEST (default 10) is how many are printed. The exit status is CTest's.
set -uo pipefail

log=$(mktemp "${TMPDIR:-/tmp}/qv-ctest.XXXXXX")
trap 'rm -f "$log"' EXIT
ctest "$@" | tee "$log"
status=${PIPESTATUS[0]}
# CTest's result lines end in "<seconds> sec": "  7/93 Test  #7: name ....   Passed  1.23 sec".
echo "The slowest tests:"
sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$log" |
  sort -rn | head -n "${QV_SLOWEST:-10}" | awk '{ printf "  %8.2f s  %s\n", $1, $2 }'
exit "$status"
