#!/usr/bin/env bash
# Builds the interface, then both native programs (build/ by default; build-asan/ with --sanitize).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
SANITIZE=OFF
BUILD_DIR=build
for arg in "$@"; do
  case "$arg" in
    --sanitize) SANITIZE=ON; BUILD_DIR=build-asan ;;
    --skip-frontend) SKIP_FRONTEND=1 ;;
    *) echo "usage: tools/build.sh [--sanitize] [--skip-frontend]" >&2; exit 2 ;;
  esac
done
if [[ -z "${SKIP_FRONTEND:-}" ]]; then
  echo "[build] interface"
  (cd frontend/desktop && npm run --silent build)
fi
echo "[build] native ($BUILD_DIR)"
# TOVRIN_REQUIRE_ALL_TESTS=ON (CI) makes a tool a test suite needs a configure error.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIN_SANITIZE="$SANITIZE" \
  -DTOVRIN_REQUIRE_ALL_TESTS="${TOVRIN_REQUIRE_ALL_TESTS:-OFF}" >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
