#!/usr/bin/env bash
# Builds the browser edition and runs its tests: the core's tests compiled to WebAssembly under
# Node, then the page in headless chromium (Playwright), compared with vorl-wil from the desktop
# build ($VORL_BUILD_DIR, default build/; scripts/test.sh builds it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_WEB_BUILD_DIR:-$root/build-web}"
desktop="${VORL_BUILD_DIR:-$root/build}"
"$root/scripts/web-build.sh"
(cd "$build" && ctest --output-on-failure --timeout 300)
if [ ! -x "$desktop/tools/vorl-wil/vorl-wil" ] || [ ! -x "$desktop/tools/make-demo/vorl-make-demo" ]; then
  if [ ! -f "$desktop/build.ninja" ]; then
    "$root/scripts/setup.sh"
    cmake -S "$root" -B "$desktop" -G Ninja
  fi
  cmake --build "$desktop" --parallel 2 --target vorl-wil vorl-make-demo
fi
export VORL_PAGE="$build/page" VORL_WIL="$desktop/tools/vorl-wil/vorl-wil"
export VORL_MAKE_DEMO="$desktop/tools/make-demo/vorl-make-demo"
# One file at a time: each drives its own chromium, and the machine has two cores.
failed=0
for file in "$root"/web/tests/browser/*.test.mjs; do
  node --test "$file" || failed=1
done
exit "$failed"
