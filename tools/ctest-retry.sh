#!/usr/bin/env bash
# Runs ctest, then once more for the tests that failed. A test that passes
# only on that second go is added to <retried list>: a pass on retry is a
# finding that CI names at its end, not a silence. The exit status is the
# second go's (the first's when nothing failed).
# usage: ctest-retry.sh <retried list> <test dir> [ctest options...]
# CTEST names the ctest program (default: ctest on PATH).
set -uo pipefail
list=$1
dir=$2
shift 2
ctest=${CTEST:-ctest}
failed_log="$dir/Testing/Temporary/LastTestsFailed.log"
# ctest leaves the list alone when it runs no test: an earlier run's failures
# must not be taken for this run's.
rm -f "$failed_log"
"$ctest" --test-dir "$dir" "$@" && exit 0
# ctest failed without a failing test (none found, a bad option): nothing to retry.
[[ -s $failed_log ]] || exit 1
first=$(cut -d: -f2- "$failed_log")
echo "--- once more, the tests that failed:" $first
"$ctest" --test-dir "$dir" "$@" --rerun-failed
status=$?
still=""
if ((status != 0)) && [[ -f $failed_log ]]; then still=$(cut -d: -f2- "$failed_log"); fi
while IFS= read -r name; do
  [[ -n $name ]] || continue
  grep -qxF -- "$name" <<<"$still" || echo "$name" >>"$list"
done <<<"$first"
exit "$status"
