#!/usr/bin/env bash
# Builds in Release (build-bench/) and runs every benchmark. Each prints its time, the reference's
# time measured in the same run, and their ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_BENCH_DIR:-$root/build-bench}"
"$root/scripts/setup.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORL_BUILD_TESTS=OFF
fi
cmake --build "$build" --parallel "$(nproc)"
for bench in "$build"/bench/bench_*; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  QT_QPA_PLATFORM=offscreen "$bench"
done
