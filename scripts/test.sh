#!/usr/bin/env bash
# Sets up, builds and runs every test: the desktop build's, then the browser edition's (the core's
# tests compiled to WebAssembly under Node, the page in headless chromium against this vorl-wil).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_BUILD_DIR:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" "$@"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 300
VORL_BUILD_DIR="$build" "$root/scripts/web-test.sh"
