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
step "native tests" ctest --test-dir build --output-on-failure -j"$JOBS" -LE e2e
# The real shell under Xvfb: a run that trips over the display server gets one more go.
step "shell end-to-end tests" ctest --test-dir build --output-on-failure -L e2e --repeat until-pass:2
step "native tests (ASan+UBSan)" \
  ctest --test-dir build-asan --output-on-failure -j"$JOBS" -LE e2e
step "interface unit tests" bash -c "cd frontend/desktop && npm test --silent"
if [[ -f frontend/desktop/tests/pages/run.mjs || -d frontend/desktop/tests/pages ]]; then
  step "interface page tests" bash -c "cd frontend/desktop && npm run --silent test:pages"
fi
# Bounded fuzz runs of the parsers of outside input (clang's libFuzzer).
fuzz() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOVRIN_FUZZ=ON -DTOVRIN_FUZZ_SECONDS="${TOVRIN_FUZZ_SECONDS:-30}" >/dev/null &&
    cmake --build build-fuzz -j"$JOBS" --target resolver_response_fuzz announcer_dns_fuzz >/dev/null &&
    ctest --test-dir build-fuzz --output-on-failure -L fuzz
}
step "fuzzing" fuzz
if [[ -f tools/reference-server/package.json ]]; then
  step "reference server tests" bash -c "cd tools/reference-server && npm test --silent"
fi

echo
if ((${#failed[@]})); then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "All test suites passed."
