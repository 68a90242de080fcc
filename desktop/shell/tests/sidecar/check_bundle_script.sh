#!/usr/bin/env bash
# The ffmpeg bundle script on the build machine's real ffmpeg: the dependency
# file names every program and library the bundle was made from (so the build
# lays it again when a security update changes any of them), and the bundle
# manifest names, sizes and hashes every file the shell installs.
# usage: check_bundle_script.sh <ffmpeg-into-resources.sh>; 77 when ffmpeg or patchelf is missing.
set -euo pipefail
script=$1
for tool in ffmpeg ffprobe patchelf; do
  command -v "$tool" >/dev/null || { echo "no $tool on this machine"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$script" --depfile "$work/bundle.d" "$work/resources" >/dev/null
bin="$work/resources/bin"
case "$(uname -m)" in
  x86_64) triple=x86_64-unknown-linux-gnu; libs=linux64-lgpl-shared ;;
  aarch64) triple=aarch64-unknown-linux-gnu; libs=linuxarm64-lgpl-shared ;;
esac
fail() { echo "FAIL: $*" >&2; exit 1; }

# Make syntax: one target, then the prerequisites joined by backslash-newlines.
deps=$(sed -e 's/\\$//' "$work/bundle.d" | tr -s ' \n' '\n\n')
head -n1 "$work/bundle.d" | grep -qxF "$bin/FFMPEG_VERSION: \\" || fail "the depfile's target is not FFMPEG_VERSION"
for program in ffmpeg ffprobe; do
  grep -qxF "$(readlink -f "$(command -v $program)")" <<<"$deps" || fail "the depfile misses $program"
done
linked=$(ldd "$(command -v ffmpeg)"; ldd "$(command -v ffprobe)")
listed=0
while read -r name; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  listed=$((listed + 1))
  # The file the programs load by that name on this machine.
  real=$(awk -v n="$name" '$1 == n { print $3; exit }' <<<"$linked")
  [[ -n "$real" ]] || fail "ldd does not name $name"
  grep -qxF "$(readlink -f "$real")" <<<"$deps" || fail "the depfile misses $name ($(readlink -f "$real"))"
done < "$bin/$libs/LINUX_SO_MANIFEST.txt"
((listed > 0)) || fail "the bundle lists no library"

# The manifest: every installed file once, with its size and hash, in name order.
manifest="$bin/FFMPEG_BUNDLE_MANIFEST"
[[ $(wc -l < "$manifest") -eq $((listed + 2)) ]] || fail "the manifest does not list the programs and every library"
sort -c -k3 "$manifest" || fail "the manifest is not in name order"
while read -r hash size name; do
  case "$name" in
    ffmpeg | ffprobe) file="$bin/$name-$triple" ;;
    *) file="$bin/$libs/$name" ;;
  esac
  [[ -f "$file" ]] || fail "the manifest names $name, which the bundle does not hold"
  [[ "$size" == "$(stat -c %s "$file")" ]] || fail "wrong size for $name"
  [[ "$hash" == "$(sha256sum < "$file" | cut -d' ' -f1)" ]] || fail "wrong hash for $name"
done < "$manifest"
echo "bundle script: $listed libraries in the depfile and the manifest"
