#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and runs each of them; fails
# on the first finding, whose input is left in build/libfuzzer/findings/<target>/.
#
#   scripts/fuzz.sh                                 a fixed number of runs from a fixed seed (what CI
#                                                   runs): the same inputs on every run, about a minute
#                                                   per target
#   FUZZ_RUNS=1000000 FUZZ_SEED=7 scripts/fuzz.sh   another fixed run, as repeatable
#   FUZZ_SECONDS=3600 FUZZ_JOBS=6 scripts/fuzz.sh   a timed run with parallel workers (docs/fuzzing.md)
#   FUZZ_TARGETS=fuzz_import scripts/fuzz.sh        one target only
#
# A fixed run starts from the committed seeds in fuzz/corpus/<target>/ alone and keeps what it finds
# in build/libfuzzer/corpus-fixed/<target>/, emptied first. A timed run keeps inputs that reach new
# code in fuzz/corpus-run/<target>/ (not under version control), which seed the next timed run
# together with the committed seeds. A finding is replayed with build/libfuzzer/fuzz/<target> <input>;
# add the input to fuzz/corpus/<target>/ once it is fixed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-}
seed=${FUZZ_SEED:-1}
jobs=${FUZZ_JOBS:-1}
targets=${FUZZ_TARGETS:-"fuzz_import fuzz_settings_page"}
build="$root/build/libfuzzer"

"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="${FUZZ_CXX:-clang++-14}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELTA_WERROR=ON -DELTA_BUILD_FUZZ=ON -DELTA_BUILD_TESTS=OFF \
  -DELTA_BUILD_CLI=OFF >&2
cmake --build "$build" >&2

declare -A max_len=([fuzz_import]=8192 [fuzz_settings_page]=512)
# About a minute each on one core of the CI machine.
declare -A fixed_runs=([fuzz_import]=150000 [fuzz_settings_page]=200000)
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# setarch -R turns address randomisation off for the fuzzer; where the system refuses (some containers)
# a fixed run still repeats its seed and count, but not always its inputs.
launcher=
fixed_layout=
if [ -z "$seconds" ] && setarch "$(uname -m)" -R true 2>/dev/null; then
  launcher="setarch $(uname -m) -R"
  fixed_layout=1
fi

status=0
for target in $targets; do
  findings="$build/findings/$target"
  mkdir -p "$findings"
  if [ -n "$seconds" ]; then
    corpus="$root/fuzz/corpus-run/$target"
    mkdir -p "$corpus"
    mode=(-max_total_time="$seconds")
    ((jobs > 1)) && mode+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
    echo "== $target: ${seconds}s, $jobs worker(s)"
  else
    # One process, one seed, a count of runs and the committed seeds only: the same inputs each time.
    corpus="$build/corpus-fixed/$target"
    rm -rf "$corpus"
    mkdir -p "$corpus"
    runs=${FUZZ_RUNS:-${fixed_runs[$target]:-100000}}
    # No reloading of the corpus folder on a timer, and fixed addresses: compared pointers feed the
    # mutations, so a moving address layout alone changes the inputs.
    mode=(-runs="$runs" -seed="$seed" -reload=0)
    echo "== $target: $runs runs from seed $seed${fixed_layout:+, fixed address layout}"
  fi
  log="$build/$target.log"
  options=(-timeout=10 -rss_limit_mb=2048 -max_len="${max_len[$target]:-4096}" -print_final_stats=1)
  result=0
  if [ -n "$seconds" ]; then
    (cd "$findings" && "$build/fuzz/$target" "${mode[@]}" "${options[@]}" -dict="$root/fuzz/elta.dict" \
      -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$target") >"$log" 2>&1 || result=$?
  else
    # The same environment and relative paths wherever the checkout lies: both sit on the stack and
    # move its addresses.
    (cd "$build" && $launcher env -i ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" \
      "fuzz/$target" "${mode[@]}" "${options[@]}" -dict=../../fuzz/elta.dict \
      -artifact_prefix="findings/$target/" "corpus-fixed/$target" "../../fuzz/corpus/$target") >"$log" 2>&1 || result=$?
  fi
  if ((result != 0)); then
    tail -n 60 "$log"
    echo "== $target: FINDING, see $findings/ and $log" >&2
    status=1
    continue
  fi
  grep -E '^#[0-9]+.*cov:' "$log" | tail -n 1 || true
  grep -E 'stat::number_of_executed_units' "$log" || true
done
exit $status
