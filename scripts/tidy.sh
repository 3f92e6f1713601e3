#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the C++ sources of the tree, using the compile
# commands of the build folder (build/ or $VORL_BUILD_DIR; scripts/build.sh makes it). Fails on any
# finding, and when clang-tidy itself fails.
#
#   scripts/tidy.sh                  every source (about 8 minutes on two free cores)
#   scripts/tidy.sh FILE...          the named sources
#   scripts/tidy.sh --changed BASE   the sources changed since the branch left BASE (committed or
#                                    not; on BASE itself, by its last commit), and every source
#                                    that includes a changed header (as the last build recorded);
#                                    all of them when .clang-tidy or this script changed
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_BUILD_DIR:-$root/build}"
if [ -d "$build" ]; then build=$(cd "$build" && pwd); fi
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

# Generated and moc files are not ours; the fuzz targets build only with clang's fuzzer flags.
mapfile -t all < <(git ls-files 'src/*.cpp' 'tools/*.cpp' 'tests/*.cpp' 'bench/*.cpp')

# Prints the sources whose objects include one of the headers listed in file $1 (paths from the
# root), by the dependencies Ninja recorded at the last build. Those paths are absolute, or relative
# to the build folder when ccache's base folder rewrote them.
includers() {
  ninja -C "$build" -t deps | awk -v root="$root/" -v build="$build/" '
    function absolute(path, parts, n, i, out, depth) {
      if (path !~ /^\//) path = build path
      n = split(path, parts, "/")
      depth = 0
      for (i = 1; i <= n; ++i) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (depth > 0) --depth; continue }
        out[++depth] = parts[i]
      }
      path = ""
      for (i = 1; i <= depth; ++i) path = path "/" out[i]
      return path
    }
    NR == FNR { changed[root $0] = 1; next }
    /^[^ ]/ { source = ""; found = 0; next }
    { path = absolute($1) }
    source == "" && path ~ /\.cpp$/ { source = substr(path, length(root) + 1); next }
    !found && (path in changed) { print source; found = 1 }
  ' "$1" -
}

if [ "${1:-}" = "--changed" ]; then
  wanted="${2:?tidy: --changed needs a base, for example main}"
  if ! git rev-parse --verify --quiet "$wanted^{commit}" >/dev/null; then
    echo "tidy: no such commit or branch: $wanted" >&2
    exit 1
  fi
  base=$(git merge-base "$wanted" HEAD)
  # On BASE itself (nothing of the branch is new), the last commit is what is new.
  if [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse --verify --quiet HEAD~1 || echo "$base")
  fi
  mapfile -t changed < <(git diff --name-only "$base" --)
  if printf '%s\n' "${changed[@]}" | grep -qxE '\.clang-tidy|scripts/tidy\.sh'; then
    files=("${all[@]}")
  else
    headers=$(printf '%s\n' "${changed[@]}" | grep -E '\.(h|hpp)$' || true)
    if [ -n "$headers" ] && [ ! -f "$build/.ninja_deps" ]; then
      files=("${all[@]}")  # without Ninja's record there is no telling who includes what
    else
      mapfile -t files < <({
        printf '%s\n' "${changed[@]}"
        [ -z "$headers" ] || includers <(printf '%s\n' "$headers")
      } | sort -u | grep -xF -f <(printf '%s\n' "${all[@]}") || true)
    fi
  fi
elif [ "$#" -gt 0 ]; then
  files=("$@")
else
  files=("${all[@]}")
fi
if [ "${#files[@]}" -eq 0 ]; then
  echo "tidy: no sources to check"
  exit 0
fi

# One file per run so that both cores stay busy to the end; the findings go to tidy.log, what
# clang-tidy says about itself to tidy.err.
log="$build/tidy.log"
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 1 "$tidy" -p "$build" --quiet >"$log" 2>"$build/tidy.err" || status=$?
if grep -E '(warning|error):' "$log"; then
  echo "tidy: findings above (also in $log)" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  grep -vE '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$build/tidy.err" >&2 || true
  echo "tidy: clang-tidy failed (exit status $status)" >&2
  exit 1
fi
echo "tidy: ${#files[@]} files clean"
