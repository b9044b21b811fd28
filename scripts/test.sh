#!/usr/bin/env bash
# Builds and runs every test, in stages; with no stage named, all of them in this order:
#   format    every tracked C++ file as clang-format 14 writes it (the project's .clang-format)
#   release   the release build and all its tests: the quick first answer
#   sanitize  the build with AddressSanitizer and UBSan, all its tests
#   thread    the build with ThreadSanitizer, all its tests
#   fuzz      a fixed fuzz run of every target (the same seed and run count each time)
#   windows   the module as a Windows DLL, its tests run under Wine
#   scalar    the module without its vector paths (ELTA_SIMD=OFF), the module's tests
#   web       the browser page, built with emscripten and tested in headless Chromium
#
#   scripts/test.sh                  everything CI runs
#   scripts/test.sh release scalar   those stages only
# ELTA_JOBS sets the build and test jobs (default: the processors). Every stage runs with a TMPDIR of
# its own, removed at its end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${ELTA_JOBS:-$(nproc 2>/dev/null || echo 2)}
all_stages=(format release sanitize thread fuzz windows scalar web)

run_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DELTA_WERROR=ON -DELTA_BUILD_TESTS=ON "$@"
  cmake --build "$root/build/$dir" -j "$jobs"
  ctest --test-dir "$root/build/$dir" --output-on-failure --no-tests=error -j "$jobs"
}

stage_format() {
  command -v clang-format-14 >/dev/null || { echo "test.sh: clang-format-14 is missing" >&2; return 1; }
  (cd "$root" && git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run -Werror)
}

stage_release() { run_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo; }

stage_sanitize() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_build sanitize -DCMAKE_BUILD_TYPE=Debug -DELTA_SANITIZE=ON
}

stage_thread() {
  TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
    run_build sanitize-thread -DCMAKE_BUILD_TYPE=Debug -DELTA_SANITIZE_THREAD=ON
}

stage_fuzz() { "$root/scripts/fuzz.sh"; }

stage_windows() { "$root/scripts/test-windows.sh"; }

# The browser page, built with emscripten, in headless Chromium against the program.
stage_web() { "$root/scripts/web-test.sh"; }

# The scalar paths give the same answers as the vector paths: the module's own tests say so. The
# program and its tests do not depend on them and are not built again. The module is compiled by clang
# too, whose warnings differ.
stage_scalar() {
  run_build scalar -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELTA_SIMD=OFF -DELTA_BUILD_CLI=OFF
  cmake -S "$root" -B "$root/build/scalar-clang" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DELTA_WERROR=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELTA_SIMD=OFF -DELTA_BUILD_CLI=OFF -DELTA_BUILD_TESTS=OFF
  cmake --build "$root/build/scalar-clang" -j "$jobs" --target elta_module
}

stages=("$@")
((${#stages[@]})) || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "test.sh: unknown stage $stage (stages: ${all_stages[*]})" >&2
    exit 2
  fi
done

"$root/scripts/install-deps.sh"

for stage in "${stages[@]}"; do
  echo "== test.sh: $stage"
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/elta-test.XXXXXX")
  set +e
  (
    set -e
    export TMPDIR=$scratch
    "stage_$stage"
  )
  status=$?
  set -e
  rm -rf "$scratch"
  if ((status != 0)); then
    echo "== test.sh: stage $stage failed" >&2
    exit "$status"
  fi
done
