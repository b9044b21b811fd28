#!/usr/bin/env bash
# Builds the module and the benchmarks optimised (-O2, no sanitizers) and runs the benchmark runner.
# Arguments go to the runner (--reps N, --formats r4,r5,rec500,m5, --quick, --cli PATH, --no-cli).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DELTA_BUILD_BENCH=ON -DELTA_BUILD_TESTS=OFF -DELTA_SANITIZE=OFF >&2
cmake --build "$build" >&2
exec "$build/bench/elta_bench" --data "$build/bench-data" "$@"
