#!/usr/bin/env bash
# Renders icons/mark.svg into the bundle icons. Run by hand after changing the
# mark; the results are committed. Needs rsvg-convert and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../icons"
tmp=$(mktemp -d /tmp/ostrada-icons.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
for s in 16 32 48 64 128 256 512 1024; do
  rsvg-convert -w "$s" -h "$s" mark.svg -o "$tmp/$s.png"
done
cp "$tmp/32.png" 32x32.png
cp "$tmp/128.png" 128x128.png
cp "$tmp/256.png" 128x128@2x.png
/usr/bin/convert "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/256.png" icon.ico
# icns: the magic and total length, then one (type, length, PNG) record per size.
/usr/bin/python3 - "$tmp" <<'PY'
import struct, sys
tmp = sys.argv[1]
records = b""
for kind, size in ((b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128),
                   (b"ic08", 256), (b"ic09", 512), (b"ic10", 1024)):
    png = open(f"{tmp}/{size}.png", "rb").read()
    records += kind + struct.pack(">I", len(png) + 8) + png
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(records) + 8) + records)
PY
echo "icons written"
