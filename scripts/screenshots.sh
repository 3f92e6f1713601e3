#!/usr/bin/env bash
# Makes the README's screenshots, docs/images/*.png, from the real windows on a virtual X screen:
# builds what is missing, writes the demo library and an export tree of it (the folder Build New
# Library is shown with), and runs tools/screenshots under xvfb-run. The build goes to build/ (or
# $VORL_BUILD_DIR), configured with the window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DVORL_BUILD_GUI=ON
fi
cmake --build "$build" --parallel "$(nproc)" --target vorl-screenshots vorl-make-demo vorl-wil

work="$build/screenshots"
rm -rf "$work"
mkdir -p "$work/config" "$root/docs/images"
"$build/tools/make-demo/vorl-make-demo" "$work/demo.wil" "$work/demo.wix" --type 2
records=$("$build/tools/vorl-wil/vorl-wil" info "$work/demo.wil" | sed -n 's/^records //p')
"$build/tools/vorl-wil/vorl-wil" export-range "$work/demo.wil" 0 $((records - 1)) 0 \
  "$work/Images" >/dev/null

# Image 4 as an editor gives it back: saved in true colour with a soft sun painted over it and a
# hole cut to transparency, for Import's mapping question and preview.
"$build/tools/vorl-wil/vorl-wil" export "$work/demo.wil" 4 "$work/landscape.png" --format png \
  >/dev/null
/usr/bin/python3 - "$work/landscape.png" "$work/landscape-edited.png" <<'EOF'
import sys
from PIL import Image, ImageDraw
picture = Image.open(sys.argv[1]).convert('RGBA')
draw = ImageDraw.Draw(picture)
for r in range(30, 0, -1):
    draw.ellipse((140 - r, 40 - r, 140 + r, 40 + r), fill=(255, 200 - r * 3, 60 + r * 2, 255))
draw.rectangle((10, 120, 40, 145), fill=(0, 0, 0, 0))
picture.save(sys.argv[2])
EOF

# Colour Replace passes its working copy through preview.bmp in the program's cache folder; the
# settings go to a fresh folder so the pictures do not depend on the user's.
cd "$work"
XDG_CONFIG_HOME="$work/config" xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
  "$build/tools/screenshots/vorl-screenshots" "$work/demo.wil" "$work/Images/" "$root/docs/images" \
  "$work/landscape-edited.png"

# The same grid from the command line, as a sprite sheet.
"$build/tools/vorl-wil/vorl-wil" sheet "$work/demo.wil" 0 $((records - 1)) \
  "$root/docs/images/sprite-sheet.png" --columns 12 --cell 48 >/dev/null
