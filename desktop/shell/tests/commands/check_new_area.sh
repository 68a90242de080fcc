#!/usr/bin/env bash
# A command's body in a new folder of src/ needs no edit of CMakeLists.txt:
# configure a copy of the sources with such a folder added, and check that the
# shell links its area. Configure only: no compiler runs.
# usage: check_new_area.sh <source root> <interface build> <cmake> <ninja>
set -euo pipefail
root=$1
dist=$2
cmake=$3
ninja=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/src"
cp "$root/CMakeLists.txt" "$tmp/src/"
cp -r "$root/desktop" "$root/lan-announcer" "$tmp/src/"
probe="$tmp/src/desktop/shell/src/new_area_probe"
mkdir -p "$probe"
printf '#include "server/backend_status.hpp"\nint new_area_probe() { return 1; }\n' >"$probe/probe.cpp"
"$cmake" -S "$tmp/src" -B "$tmp/build" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" -DTOVRIN_BUILD_TESTS=OFF -DTOVRIN_FFMPEG_BUNDLE=OFF \
  -DFRONTEND_DIST="$dist" >"$tmp/configure.log" 2>&1 || {
  cat "$tmp/configure.log" >&2
  echo "configure failed with a new folder under src/" >&2
  exit 1
}
inputs=$("$ninja" -C "$tmp/build" -t query app/tovrin-sync-ai)
if ! grep -q 'libtovrin_new_area_probe\.a' <<<"$inputs"; then
  echo "the shell does not link the new folder's area tovrin_new_area_probe:" >&2
  echo "$inputs" >&2
  exit 1
fi
