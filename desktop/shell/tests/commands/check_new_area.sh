#!/usr/bin/env bash
# A command's body in a new folder of src/ needs no edit of CMakeLists.txt,
# nor a configure by hand: configure a copy of the sources, add such a folder
# to it, and check that `cmake --build` alone (its glob check) picks the folder
# up as an area the shell links. Only the new folder's file is compiled: the
# copy drops the order of a static library's objects after the areas it
# links (CMAKE_OPTIMIZE_DEPENDENCIES), which would build the whole shell first.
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
  -DCMAKE_OPTIMIZE_DEPENDENCIES=ON -DFRONTEND_DIST="$dist" >"$tmp/configure.log" 2>&1 || {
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
# What a busy machine would spend minutes on: anything beyond the new file.
compiled=$(grep -c 'Building CXX object' "$tmp/build.log" || true)
if [[ "$compiled" != 1 ]]; then
  grep 'Building CXX object' "$tmp/build.log" >&2
  echo "the build of the new area compiled $compiled files, not only its own" >&2
  exit 1
fi
inputs=$("$ninja" -C "$tmp/build" -t query app/tovrin-sync-ai)
if ! grep -q 'libtovrin_new_area_probe\.a' <<<"$inputs"; then
  echo "the shell does not link the new folder's area tovrin_new_area_probe:" >&2
  echo "$inputs" >&2
  exit 1
fi
