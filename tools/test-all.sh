#!/usr/bin/env bash
# Installs what is missing, builds everything (also with ASan + UBSan) and runs
# every test: native unit tests, the shell under Xvfb, the interface's unit and
# page tests, and the reference server's tests.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
set -e
# A tool that a test suite needs is a configure error here, never a suite left out.
export TOVRIN_REQUIRE_ALL_TESTS=ON
bash tools/setup.sh
bash tools/build.sh
bash tools/build.sh --sanitize --skip-frontend
bash tools/reference-server/install-into-resources.sh build/app/resources
bash tools/reference-server/install-into-resources.sh build-asan/app/resources
set +e

failed=()
step() {
  local name="$1"
  shift
  echo
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

JOBS="$(nproc)"
# Every ctest call fails when it finds no test, and no test runs past its time
# limit (a test's own TIMEOUT property, where it has one, takes precedence).
CTEST=(ctest --output-on-failure --no-tests=error)
step "native tests" "${CTEST[@]}" --test-dir build -j"$JOBS" -LE e2e --timeout 120
# The real shell under Xvfb: a test that trips over the display server gets one
# more go, and one that passes only then is named at the end.
RETRIED="$(mktemp)"
trap 'rm -f "$RETRIED"' EXIT
step "shell end-to-end tests" bash tools/ctest-retry.sh "$RETRIED" build "${CTEST[@]:1}" -L e2e --timeout 600
step "native tests (ASan+UBSan)" "${CTEST[@]}" --test-dir build-asan -j"$JOBS" -LE e2e --timeout 300
# Every C and C++ source of ours as clang-format writes them (.clang-format at the top).
step "native format" bash -c 'git ls-files -z "*.c" "*.h" "*.cc" "*.cpp" "*.hpp" | xargs -0 clang-format --dry-run -Werror'
# The node runners fail on their own when they find no test; `timeout` bounds what
# is not inside a test (builds, start-up, a process that does not end).
# No module of the interface or of the reference server may import itself through others.
step "import cycles" timeout -k 30 300 bash -c '(cd frontend/desktop && npm run --silent cycles); a=$?; (cd tools/reference-server && npm run --silent cycles); b=$?; exit $((a || b))'
# Requests only through src/api/, the hooks rules, accessibility, a reason on every disable, no upward import.
step "interface lint" timeout -k 30 600 bash -c "cd frontend/desktop && npm run --silent lint"
step "interface unit tests" timeout -k 30 900 bash -c "cd frontend/desktop && npm test --silent"
# The interface's dist/ was built above, for the shell; the page tests build only their harness.
step "interface page tests" timeout -k 30 1800 bash -c "cd frontend/desktop && TOVRIN_APP_DIST_FRESH=1 npm run --silent test:pages"
# Bounded fuzz runs of the parsers of outside input (clang's libFuzzer).
fuzz() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOVRIN_FUZZ=ON -DTOVRIN_FUZZ_SECONDS="${TOVRIN_FUZZ_SECONDS:-30}" >/dev/null &&
    cmake --build build-fuzz -j"$JOBS" --target resolver_response_fuzz announcer_dns_fuzz >/dev/null &&
    "${CTEST[@]}" --test-dir build-fuzz -L fuzz -j"$JOBS" --timeout 900
}
step "fuzzing" fuzz
step "reference server tests" timeout -k 30 900 bash -c "cd tools/reference-server && npm test --silent"

echo
if [[ -s "$RETRIED" ]]; then
  echo "PASSED ONLY ON THEIR RETRY (a finding, not a pass to forget):"
  sed 's/^/  /' "$RETRIED"
fi
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
