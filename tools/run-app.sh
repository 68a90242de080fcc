#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app with the reference sync
# server and a small sample library.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash tools/setup.sh
bash tools/build.sh
bash tools/reference-server/install-into-resources.sh build/app/resources
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "tovrin-sync-ai needs a graphical desktop session, and this shell has none (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Run this command from a terminal inside your desktop session, or under a virtual display: xvfb-run -a bash tools/run-app.sh" >&2
  exit 1
fi
exec build/app/tovrin-sync-ai
