#!/usr/bin/env bash
# Builds and runs every test: the release build, then the builds with AddressSanitizer and UBSan and
# with ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

"$root/scripts/install-deps.sh"

run_build() {
  local dir=$1
  shift
  cmake -S "$root" -B "$root/build/$dir" -G Ninja -DELTA_WERROR=ON -DELTA_BUILD_TESTS=ON "$@"
  cmake --build "$root/build/$dir" -j "$jobs"
  ctest --test-dir "$root/build/$dir" --output-on-failure --no-tests=error -j "$jobs"
}

run_build release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_build sanitize -DCMAKE_BUILD_TYPE=Debug -DELTA_SANITIZE=ON
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp" \
  run_build sanitize-thread -DCMAKE_BUILD_TYPE=Debug -DELTA_SANITIZE_THREAD=ON

# A fixed fuzz run of every target (the same seed and run count each time), any finding fails.
"$root/scripts/fuzz.sh"

# The module as a Windows DLL, its tests run under Wine.
"$root/scripts/test-windows.sh"

# The browser page, in headless Chromium against the program.
"$root/scripts/web-test.sh"
