#!/usr/bin/env bash
# Draws the app mark (two sync arrows on a rounded teal square) and writes
# every icon the shell and its packages use. Needs ImageMagick and python3.
# The outputs are committed; run this only when the mark changes.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Arc and arrowhead geometry on a 1024 canvas, computed rather than hand-typed
# so the two arrows stay exact rotations of each other. Arguments: band width,
# arrowhead length and half width, gap between the arrows in degrees.
arrows() {
  python3 - "$@" <<'PY'
import math, sys
band, head_len, head_half, gap = map(float, sys.argv[1:])
cx = cy = 512.0
r = 272.0
def pt(deg, radius):
    a = math.radians(deg)
    return cx + radius * math.cos(a), cy - radius * math.sin(a)
out = []
for start in (200.0, 20.0):
    end = start - 180.0 + gap
    # The band as a filled polygon: ImageMagick strokes open paths shut.
    steps = 64
    angles = [start + (end - start) * i / steps for i in range(steps + 1)]
    outer = [pt(t, r + band / 2) for t in angles]
    inner = [pt(t, r - band / 2) for t in reversed(angles)]
    out.append("polygon " + " ".join(f"{x:.1f},{y:.1f}" for x, y in outer + inner))
    ex, ey = pt(end, r)
    a = math.radians(end)
    dx, dy = math.sin(a), math.cos(a)      # direction of travel (clockwise on screen)
    nx, ny = math.cos(a), -math.sin(a)     # outward normal
    tip = (ex + dx * head_len, ey + dy * head_len)
    b1 = (ex + nx * head_half, ey + ny * head_half)
    b2 = (ex - nx * head_half, ey - ny * head_half)
    out.append("polygon " + " ".join(f"{x:.1f},{y:.1f}" for x, y in (tip, b1, b2)))
print("\n".join(out))
PY
}

mark() {  # output, arrow arguments
  local out="$1"
  shift
  convert -size 1024x1024 xc:none \
    \( -size 1024x1024 gradient:'#19b3a6-#0b5f63' \) \
    \( -size 1024x1024 xc:none -fill white -draw "roundrectangle 40,40 983,983 220,220" \) \
    -delete 0 -alpha off -compose CopyOpacity -composite -compose Over \
    -stroke none -fill white -draw "$(arrows "$@")" \
    "PNG32:$out"
}
mark "$work/mark.png" 92 150 112 28
# The tray shows the mark at 22 pixels: heavier strokes and a wider gap keep
# the two arrows apart there.
mark "$work/tray.png" 150 230 190 50

size() { convert "${3:-$work/mark.png}" -filter Lanczos -resize "$1x$1" -strip "PNG32:$2"; }
size 32 32x32.png
size 128 128x128.png
size 256 128x128@2x.png
size 22 tray-icon.png "$work/tray.png"
for s in 16 24 32 48 64 128 256 512 1024; do size "$s" "$work/$s.png"; done

# .ico: six PNG-coded 32-bit images in this order. .icns: PNG-coded entries.
python3 - "$work" <<'PY'
import struct, sys, os
work = sys.argv[1]
def png(s):
    with open(os.path.join(work, f"{s}.png"), "rb") as f:
        return f.read()

order = [32, 16, 24, 48, 64, 256]
images = [png(s) for s in order]
offset = 6 + 16 * len(images)
head = struct.pack("<HHH", 0, 1, len(images))
entries = b""
for s, data in zip(order, images):
    d = s if s < 256 else 0  # 0 means 256
    entries += struct.pack("<BBBBHHII", d, d, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
with open("icon.ico", "wb") as f:
    f.write(head + entries + b"".join(images))

types = [("icp4", 16), ("icp5", 32), ("ic11", 32), ("ic12", 64), ("ic07", 128),
         ("ic13", 256), ("ic08", 256), ("ic14", 512), ("ic09", 512), ("ic10", 1024)]
body = b"".join(t.encode() + struct.pack(">I", 8 + len(png(s))) + png(s) for t, s in types)
with open("icon.icns", "wb") as f:
    f.write(b"icns" + struct.pack(">I", 8 + len(body)) + body)
PY
echo "icons written in $(pwd)"
