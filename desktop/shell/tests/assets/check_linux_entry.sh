#!/usr/bin/env bash
# The Linux desktop entry and AppStream metadata: the entry validates (when
# desktop-file-validate is installed), the metadata is well-formed XML, and
# both carry the same name, id and version as the manifest.
# Exit 77 tells CTest the check was skipped.
set -euo pipefail
dir="$1"
entry="$dir/com.marwend.tovrinsyncai.desktop"
meta="$dir/com.marwend.tovrinsyncai.metainfo.xml"
checked=0

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry"
  checked=1
else
  echo "desktop-file-validate not installed: entry not validated"
fi
if command -v xmllint >/dev/null; then
  xmllint --noout "$meta"
  checked=1
else
  echo "xmllint not installed: metainfo not checked for well-formedness"
fi

expect() {  # file, fixed text that must be a whole line
  grep -qxF -- "$2" "$1" || { echo "$1: missing line: $2" >&2; exit 1; }
}
expect "$entry" "Name=Tovrin Sync AI"
expect "$entry" "Exec=tovrin-sync-ai"
expect "$entry" "Icon=com.marwend.tovrinsyncai"
expect "$meta" "  <id>com.marwend.tovrinsyncai</id>"
expect "$meta" "  <name>Tovrin Sync AI</name>"
expect "$meta" "  <launchable type=\"desktop-id\">com.marwend.tovrinsyncai.desktop</launchable>"
expect "$meta" "    <release version=\"0.7.6\"/>"

((checked)) || exit 77
