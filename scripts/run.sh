#!/usr/bin/env bash
# Sets up, builds, writes the demo library and opens the viewer on it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
demo="$build/demo"
mkdir -p "$demo"
"$build/tools/make-demo/vorl-make-demo" "$demo/demo.wil" "$demo/demo.wix" --type 2
viewer="$build/src/viewer/vorl-image-viewer"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to open the window on (DISPLAY is not set)."
  echo "Run it on a virtual screen instead:"
  echo "  xvfb-run -s '-screen 0 1024x768x24' $viewer $demo/demo.wil"
  exit 1
fi
exec "$viewer" "$demo/demo.wil"
