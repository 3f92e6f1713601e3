#!/usr/bin/env bash
# Renders the icon's PNG sizes from vorl-image-viewer.svg into hicolor/NxN/apps/. The PNGs are
# committed, so building and installing need no SVG renderer; run this again after editing the SVG
# (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 32 48 64 128 256; do
  mkdir -p "$here/hicolor/${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" --output \
    "$here/hicolor/${size}x${size}/apps/vorl-image-viewer.png" "$here/vorl-image-viewer.svg"
done
