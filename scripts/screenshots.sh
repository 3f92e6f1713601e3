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

# Colour Replace passes its working copy through preview.bmp in the current folder; the settings
# go to a fresh folder so the pictures do not depend on the user's.
cd "$work"
XDG_CONFIG_HOME="$work/config" xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
  "$build/tools/screenshots/vorl-screenshots" "$work/demo.wil" "$work/Images/" "$root/docs/images"

# The same grid from the command line, as a sprite sheet.
"$build/tools/vorl-wil/vorl-wil" sheet "$work/demo.wil" 0 $((records - 1)) \
  "$root/docs/images/sprite-sheet.png" --columns 12 --cell 48 >/dev/null
