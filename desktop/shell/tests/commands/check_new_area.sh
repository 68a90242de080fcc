#!/usr/bin/env bash
# A command's body in a new folder of src/ needs no edit of CMakeLists.txt,
# nor a configure by hand: configure a copy of the sources, add such a folder
# to it, and check that `cmake --build` alone (its glob check) picks the folder
# up as an area the shell links. Only the new folder's file is compiled.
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
"$cmake" -S "$tmp/src" -B "$tmp/build" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" -DTOVRIN_BUILD_TESTS=OFF -DTOVRIN_FFMPEG_BUNDLE=OFF \
  -DFRONTEND_DIST="$dist" >"$tmp/configure.log" 2>&1 || {
  cat "$tmp/configure.log" >&2
  echo "configure of the copy failed" >&2
  exit 1
}
probe="$tmp/src/desktop/shell/src/new_area_probe"
mkdir -p "$probe"
printf '#include "server/backend_status.hpp"\nint new_area_probe() { return 1; }\n' >"$probe/probe.cpp"
# The target exists only once the build has configured again by itself.
"$cmake" --build "$tmp/build" --target tovrin_new_area_probe >"$tmp/build.log" 2>&1 || {
  cat "$tmp/build.log" >&2
  echo "cmake --build did not take up the new folder under src/ of a configured tree" >&2
  exit 1
}
inputs=$("$ninja" -C "$tmp/build" -t query app/tovrin-sync-ai)
if ! grep -q 'libtovrin_new_area_probe\.a' <<<"$inputs"; then
  echo "the shell does not link the new folder's area tovrin_new_area_probe:" >&2
  echo "$inputs" >&2
  exit 1
fi
