#!/usr/bin/env bash
# Installs what is missing, builds everything (also with ASan + UBSan) and runs
# every test: native unit tests, the shell under Xvfb, the interface's unit and
# page tests, and the reference server's tests.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
set -e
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
step "native tests" ctest --test-dir build --output-on-failure -j"$JOBS"
step "native tests (ASan+UBSan)" env ASAN_OPTIONS=detect_leaks=0 \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS" -LE e2e
step "interface unit tests" bash -c "cd frontend/desktop && npm test --silent"
if [[ -f frontend/desktop/tests/pages/run.mjs || -d frontend/desktop/tests/pages ]]; then
  step "interface page tests" bash -c "cd frontend/desktop && npm run --silent test:pages"
fi
if [[ -f tools/reference-server/package.json ]]; then
  step "reference server tests" bash -c "cd tools/reference-server && npm test --silent"
fi

echo
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
