#!/usr/bin/env bash
# Builds the browser edition into build-web/ (or $VORL_WEB_BUILD_DIR) with Debian's emscripten:
# the page (build-web/page) and the core's tests for Node. Extra arguments name targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_WEB_BUILD_DIR:-$root/build-web}"
"$root/scripts/web-setup.sh"
# Debian's emscripten runs its JavaScript tools with the system's node modules (acorn).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
if [ ! -f "$build/build.ninja" ]; then
  emcmake cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
# Two jobs at most: an emscripten compile is heavy and the machine is shared.
cmake --build "$build" --parallel 2 ${1:+--target "$@"}
