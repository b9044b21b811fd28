#!/usr/bin/env bash
# Times the browser page against elta-import on the benchmark's 1,000,000-line R5 recording: the page
# reading the file (from handing it over to its summary shown) and its CSV download, beside
# `elta-import -f csv`. A benchmark, not a test: it prints the times and the ratio.
#   bench/web.sh [LINES]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/bench"
lines=${1:-1000000}

"$root/scripts/install-deps.sh" web
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DELTA_BUILD_BENCH=ON -DELTA_BUILD_TESTS=OFF -DELTA_SANITIZE=OFF >&2
cmake --build "$build" -j "${ELTA_JOBS:-4}" --target elta-import elta_module elta_bench_gen >&2
"$root/scripts/web.sh" >&2
data="$build/bench-data"
mkdir -p "$data"
recording="$data/web-r5-$lines.dat"
[ -f "$recording" ] || "$build/bench/elta_bench_gen" r5 "$lines" "$recording"
exec /usr/bin/python3 "$root/bench/web_page.py" "$build/cli/elta-import" "$recording"
