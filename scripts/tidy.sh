#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over every C++ source of the tree, using the compile
# commands of the build folder (build/ or $VORL_BUILD_DIR; scripts/build.sh makes it). Extra
# arguments name the files to check instead of all of them. Fails on any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_BUILD_DIR:-$root/build}"
cd "$root"
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [ -z "$tidy" ]; then
  echo "tidy: clang-tidy is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; run scripts/build.sh first" >&2
  exit 1
fi
if [ "$#" -gt 0 ]; then
  files=("$@")
else
  # Generated and moc files are not ours; the fuzz targets build only with clang's fuzzer flags.
  mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp')
fi
jobs=$(nproc)
printf '%s\n' "${files[@]}" |
  xargs -P "$jobs" -n 4 "$tidy" -p "$build" --quiet 2>/dev/null | tee "$build/tidy.log" |
  grep -E '(warning|error):' && { echo "tidy: findings above (also in $build/tidy.log)" >&2; exit 1; }
echo "tidy: ${#files[@]} files clean"
