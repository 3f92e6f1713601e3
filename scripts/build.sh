#!/usr/bin/env bash
# Configures (once) and builds the project into build/ (or $VORL_BUILD_DIR). Extra arguments go to
# the first configure, for example -DVORL_SANITIZE=ON.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja "$@"
fi
cmake --build "$build" --parallel "$(nproc)"
