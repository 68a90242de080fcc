#!/usr/bin/env bash
# tools/ctest-retry.sh on a test project of its own: a test that fails once and
# then passes is listed as passed on its retry, one that fails twice is not
# (and fails the run), one that passes at once is neither.
# usage: ctest_retry_test.sh <ctest>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export CTEST=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
project="$tmp/project"
mkdir -p "$project"
cat >"$project/CTestTestfile.cmake" <<CTEST
add_test(steady "/bin/true")
add_test(once_then_fine "/bin/sh" "-c" "[ -e '$tmp/ran' ] || { : > '$tmp/ran'; exit 1; }")
add_test(always_broken "/bin/false")
CTEST
list="$tmp/retried.txt"
: >"$list"
if bash "$here/../ctest-retry.sh" "$list" "$project" >"$tmp/out.txt" 2>&1; then
  cat "$tmp/out.txt"
  echo "a test that failed twice passed the run" >&2
  exit 1
fi
if [[ "$(cat "$list")" != "once_then_fine" ]]; then
  cat "$tmp/out.txt"
  echo "listed as passed on retry: '$(cat "$list")', not 'once_then_fine'" >&2
  exit 1
fi
# Once the broken one is gone the run passes, and lists the retried pass.
sed -i '/always_broken/d' "$project/CTestTestfile.cmake"
rm -f "$tmp/ran"
: >"$list"
bash "$here/../ctest-retry.sh" "$list" "$project" >"$tmp/out.txt" 2>&1 || {
  cat "$tmp/out.txt"
  echo "a run whose failures passed on their retry failed" >&2
  exit 1
}
[[ "$(cat "$list")" == "once_then_fine" ]] || {
  echo "listed as passed on retry: '$(cat "$list")', not 'once_then_fine'" >&2
  exit 1
}
# A run that finds no test fails (--no-tests=error) even when an earlier run
# left its list of failures behind: the retry never reruns another run's tests.
printf 'add_test(stale "/bin/sh" "-c" "[ -e %s ] || { : > %s; exit 1; }")\n' \
  "'$tmp/stale-ran'" "'$tmp/stale-ran'" >"$project/CTestTestfile.cmake"
"$CTEST" --test-dir "$project" >/dev/null 2>&1 || true
: >"$list"
if bash "$here/../ctest-retry.sh" "$list" "$project" -L no-such-label --no-tests=error \
  >"$tmp/out.txt" 2>&1; then
  cat "$tmp/out.txt"
  echo "a run that found no test passed on an earlier run's failures" >&2
  exit 1
fi
[[ ! -s "$list" ]] || {
  echo "listed as passed on retry: '$(cat "$list")', though no test of this run ran" >&2
  exit 1
}
