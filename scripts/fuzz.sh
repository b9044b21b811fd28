#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and runs each of them for a
# bounded time; fails on the first finding, whose input is left in build/libfuzzer/findings/<target>/.
#
#   scripts/fuzz.sh                              about a minute per target (what CI runs)
#   FUZZ_SECONDS=3600 FUZZ_JOBS=6 scripts/fuzz.sh  longer runs with parallel workers
#   FUZZ_TARGETS=fuzz_import scripts/fuzz.sh     one target only
#
# Inputs that reach new code are kept in fuzz/corpus-run/<target>/ (not under version control) and
# seed the next run together with the committed seeds in fuzz/corpus/<target>/. A finding is replayed
# with build/libfuzzer/fuzz/<target> <input>; add the input to fuzz/corpus/<target>/ once it is fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-1}
targets=${FUZZ_TARGETS:-"fuzz_import fuzz_settings_page"}
build="$root/build/libfuzzer"

"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-14}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELTA_WERROR=ON -DELTA_BUILD_FUZZ=ON -DELTA_BUILD_TESTS=OFF \
  -DELTA_BUILD_CLI=OFF >&2
cmake --build "$build" >&2

declare -A max_len=([fuzz_import]=8192 [fuzz_settings_page]=512)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for target in $targets; do
  corpus="$root/fuzz/corpus-run/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  parallel=()
  ((jobs > 1)) && parallel=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
  echo "== $target: ${seconds}s, $jobs worker(s)"
  log="$build/$target.log"
  if ! (cd "$findings" && "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="${max_len[$target]:-4096}" -dict="$root/fuzz/elta.dict" -artifact_prefix="$findings/" \
        -print_final_stats=1 "${parallel[@]}" "$corpus" "$root/fuzz/corpus/$target") >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "== $target: FINDING, see $findings/ and $log" >&2
    status=1
    continue
  fi
  grep -E '^#[0-9]+.*cov:' "$log" | tail -n 1 || true
  grep -E 'stat::number_of_executed_units' "$log" || true
done
exit $status
