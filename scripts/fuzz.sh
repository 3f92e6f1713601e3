#!/usr/bin/env bash
# Builds the libFuzzer targets into build-fuzz/ (or $VORL_FUZZ_BUILD_DIR) and runs each one for a
# bounded time on a temporary copy of its seed corpus (fuzz/corpus/<target>/ is never grown), as
# many at once as there are processors.
#   scripts/fuzz.sh [SECONDS [TARGET...]]     SECONDS per target, 20 by default; all targets by default
# Exits non-zero when a target crashes, leaks, trips a sanitizer or fails a check; the input that did
# it is kept in <build>/findings/<target>/ and printed in base64. Without clang it says so and
# exits 0 (scripts/setup.sh --fuzz installs clang and its libFuzzer runtime).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-20}"
if [ "$#" -gt 0 ]; then shift; fi
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(fuzz_bmp fuzz_library fuzz_placement fuzz_settings fuzz_mapping fuzz_png fuzz_journal)
fi
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: SECONDS must be a positive whole number, not '$seconds'" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vorl-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; skipped (scripts/setup.sh --fuzz installs it)"
  exit 0
fi
# clang without its libFuzzer runtime cannot link a target.
probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer - -o "$work/probe" >/dev/null 2>&1; then
  echo "fuzz: clang++ cannot link libFuzzer targets (runtime missing); skipped" \
    "(scripts/setup.sh --fuzz installs it)"
  exit 0
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORL_BUILD_FUZZ=ON -DVORL_BUILD_GUI=OFF \
    -DVORL_BUILD_TESTS=OFF -DVORL_BUILD_BENCH=OFF
fi
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

# Runs one target for its time; its exit status goes to $work/<target>.status.
run_target() {
  local target=$1 corpus="$work/corpus/$1" findings="$build/findings/$1" status=0
  mkdir -p "$corpus" "$findings"
  if [ -d "$root/fuzz/corpus/$target" ]; then cp -R "$root/fuzz/corpus/$target/." "$corpus/"; fi
  touch "$work/$target.start"
  (cd "$work" && "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$work/$target.log" 2>&1) ||
    status=$?
  echo "$status" >"$work/$target.status"
}

# As many targets at once as there are processors, each on its own; reported in order after.
parallel=$(nproc)
echo "fuzz: ${#targets[@]} targets for ${seconds}s each, $parallel at a time"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_target "$target" &
done
wait

passed=0
failed=0
for target in "${targets[@]}"; do
  findings="$build/findings/$target"
  log="$work/$target.log"
  status=$(cat "$work/$target.status" 2>/dev/null || echo "no status")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  coverage=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
  if [ "$status" = 0 ]; then
    passed=$((passed + 1))
    echo "fuzz: $target passed: ${runs:-?} runs, ${coverage:-no coverage line}"
  else
    failed=$((failed + 1))
    echo "fuzz: $target FAILED (exit $status); its log ends with:"
    tail -n 60 "$log"
    find "$findings" -type f -newer "$work/$target.start" | while read -r artifact; do
      echo "fuzz: kept input $artifact ($(stat -c %s "$artifact") bytes), base64:"
      head -c 65536 "$artifact" | base64
    done
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
