#!/usr/bin/env bash
# Lays the system's ffmpeg and ffprobe, with the shared libraries they load, into a
# shell resources folder as the sidecar bundle that the shell installs at start:
#   bin/ffmpeg-<triple>, bin/ffprobe-<triple>, bin/FFMPEG_VERSION, bin/FFMPEG_BUNDLE_MANIFEST,
#   bin/<library folder>/*.so*, bin/<library folder>/LINUX_SO_MANIFEST.txt
# FFMPEG_BUNDLE_MANIFEST lists every file the shell installs ("<sha256> <size> <installed
# name>", sorted by name): the shell copies the bundle again whenever it differs from the
# copy it wrote last into the installed folder, so a patched library reaches every user.
# The programs get the run path $ORIGIN:$ORIGIN/<library folder>, so they find the
# libraries beside themselves once installed flat into the data folder's bin, and
# in the library folder here. The C library and the loader stay the system's.
# With --depfile, also writes a make-style dependency file naming every file the bundle
# was made from (programs and libraries, links resolved), so the build lays it again
# when any of them changes.
# usage: tools/ffmpeg-into-resources.sh [--depfile <file>] <resources-folder> [ffmpeg] [ffprobe]
set -euo pipefail

depfile=
if [[ "${1:-}" == --depfile ]]; then
  depfile=${2:?--depfile needs a file}
  shift 2
fi
if [[ $# -lt 1 || $# -gt 3 ]]; then
  echo "usage: $0 [--depfile <file>] <resources-folder> [ffmpeg] [ffprobe]" >&2
  exit 2
fi
dest_root=$1
ffmpeg=$(command -v "${2:-ffmpeg}" || true)
ffprobe=$(command -v "${3:-ffprobe}" || true)
if [[ -z "$ffmpeg" || -z "$ffprobe" ]]; then
  echo "ffmpeg-into-resources: ffmpeg and ffprobe must be installed (apt-get install ffmpeg)" >&2
  exit 1
fi
if ! command -v patchelf >/dev/null; then
  echo "ffmpeg-into-resources: patchelf is missing (apt-get install patchelf)" >&2
  exit 1
fi

case "$(uname -m)" in
  x86_64) triple=x86_64-unknown-linux-gnu; libs=linux64-lgpl-shared ;;
  aarch64) triple=aarch64-unknown-linux-gnu; libs=linuxarm64-lgpl-shared ;;
  *) echo "ffmpeg-into-resources: unsupported processor $(uname -m)" >&2; exit 1 ;;
esac

# The C library's own parts and the loader: they must match the system that runs the program.
is_c_library() {
  case "$1" in
    libc.so.* | libm.so.* | libmvec.so.* | libpthread.so.* | libdl.so.* | librt.so.* | \
      libresolv.so.* | libutil.so.* | libanl.so.* | libBrokenLocale.so.* | ld-linux*.so.* | ld-*.so.*) return 0 ;;
    *) return 1 ;;
  esac
}

version=$("$ffmpeg" -version | awk 'NR == 1 && $1 == "ffmpeg" && $2 == "version" { print $3 }')
if [[ -z "$version" ]]; then
  echo "ffmpeg-into-resources: $ffmpeg -version did not name its version" >&2
  exit 1
fi

mkdir -p "$dest_root"
work=$(mktemp -d "$dest_root/.bin.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/$libs"

# "name => /path (0x...)": the name the program asks for and the file that answers it.
declare -A found=()
while read -r name arrow path _; do
  [[ "$arrow" == "=>" ]] || continue
  if [[ "$path" == "not" ]]; then
    echo "ffmpeg-into-resources: $name is not found on this system" >&2
    exit 1
  fi
  is_c_library "$name" && continue
  found[$name]=$path
done < <(ldd "$ffmpeg"; ldd "$ffprobe")

for name in "${!found[@]}"; do
  cp -L "${found[$name]}" "$work/$libs/$name"
  chmod 0755 "$work/$libs/$name"
  # A library with its own search path (some look in a private folder) finds its
  # companions beside itself instead.
  if [[ -n "$(patchelf --print-rpath "$work/$libs/$name")" ]]; then
    patchelf --set-rpath '$ORIGIN' "$work/$libs/$name"
  fi
done
{
  echo "# Shared libraries that ffmpeg-$triple and ffprobe-$triple load (ldd, less the C library and the loader)."
  printf '%s\n' "${!found[@]}" | LC_ALL=C sort
} > "$work/$libs/LINUX_SO_MANIFEST.txt"

for tool in ffmpeg ffprobe; do
  program="$work/$tool-$triple"
  cp -L "${!tool}" "$program"
  chmod 0755 "$program"
  # DT_RPATH rather than DT_RUNPATH: it also serves the libraries' own dependencies.
  patchelf --force-rpath --set-rpath "\$ORIGIN:\$ORIGIN/$libs" "$program"
done
printf '%s\n' "$version" > "$work/FFMPEG_VERSION"

# What the shell installs, under the names it installs them by (flat in the data folder's bin).
{
  for tool in ffmpeg ffprobe; do
    printf '%s %s %s\n' "$(sha256sum < "$work/$tool-$triple" | cut -d' ' -f1)" \
      "$(stat -c %s "$work/$tool-$triple")" "$tool"
  done
  for name in "${!found[@]}"; do
    printf '%s %s %s\n' "$(sha256sum < "$work/$libs/$name" | cut -d' ' -f1)" \
      "$(stat -c %s "$work/$libs/$name")" "$name"
  done
} | LC_ALL=C sort -k3 > "$work/FFMPEG_BUNDLE_MANIFEST"

# Every library must now come from the bundle, or the installed copy would
# depend on what happens to be on the machine.
for tool in ffmpeg ffprobe; do
  while read -r name arrow path _; do
    [[ "$arrow" == "=>" ]] || continue
    is_c_library "$name" && continue
    if [[ "$path" != "$work/$libs/"* ]]; then
      echo "ffmpeg-into-resources: $tool-$triple loads $name from $path, not from the bundle" >&2
      exit 1
    fi
  done < <(ldd "$work/$tool-$triple")
done
"$work/ffmpeg-$triple" -version > /dev/null

rm -rf "$dest_root/bin"
mv "$work" "$dest_root/bin"
trap - EXIT
chmod 0755 "$dest_root/bin"
if [[ -n "$depfile" ]]; then
  # Make's escaping: a space or a # in a path is preceded by a backslash.
  escape() { local p=${1//\\/\\\\}; p=${p// /\\ }; printf '%s' "${p//#/\\#}"; }
  {
    printf '%s:' "$(escape "$dest_root/bin/FFMPEG_VERSION")"
    for source in "$ffmpeg" "$ffprobe" "${found[@]}"; do
      printf ' \\\n  %s' "$(escape "$(readlink -f "$source")")"
    done
    printf '\n'
  } > "$depfile"
fi
echo "ffmpeg $version laid into $dest_root/bin (${#found[@]} libraries)"
