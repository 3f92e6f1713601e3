#!/usr/bin/env bash
# Builds the browser edition and serves the page on this machine only (127.0.0.1), port 8080 or
# the one given: open the address it prints in any current browser.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_WEB_BUILD_DIR:-$root/build-web}"
"$root/scripts/web-build.sh" vorl_core
exec node "$root/web/serve.js" "$build/page" "${1:-8080}"
