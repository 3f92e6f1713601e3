#!/usr/bin/env bash
# The browser bench (web/bench/bench.mjs): the page's open and stepping in headless chromium,
# against vorl-wil info and the window's stepping bench built in Release (build-release/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
release="${VORL_RELEASE_DIR:-$root/build-release}"
"$root/scripts/web-build.sh" vorl_core
if [ ! -f "$release/build.ninja" ]; then
  cmake -S "$root" -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORL_BUILD_TESTS=OFF
fi
cmake --build "$release" --parallel 2 --target vorl-wil bench_stepping
VORL_PAGE="${VORL_WEB_BUILD_DIR:-$root/build-web}/page" VORL_WIL="$release/tools/vorl-wil/vorl-wil" \
  node "$root/web/bench/bench.mjs" "$release/bench/bench_stepping"
