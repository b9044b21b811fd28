#!/usr/bin/env bash
# Compares what two builds of the module hand their host, call by call (elta_bench_trace), on the sample
# recordings, the fuzz corpus and the benchmark's generated files, read as every instrument type and
# with several point layouts. Prints the first differences and exits 1 when any input differs.
#   bench/trace-diff.sh TRACE-PROGRAM OLD-MODULE NEW-MODULE [FILE...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
trace=$1 old=$2 new=$3
shift 3
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  shopt -s nullglob
  files=("$root"/../shared/samples/*/* "$root"/examples/* "$root"/fuzz/corpus/*/* "$root"/build/bench/bench-data/*-lines-10000.dat
         "$root"/build/bench/bench-data/*-line-400000.dat)
fi
layouts=("" "1 5 10 5 0" "3 8 12 10 1" "0 -1 200 3 0" "2147483647 1 -5 2147483647 1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
differ=0 compared=0
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  for device in 0 1 2 3; do
    for layout in "${layouts[@]}"; do
      # shellcheck disable=SC2086
      "$trace" "$old" "$f" $device $layout >"$scratch/old" 2>&1 || true
      # shellcheck disable=SC2086
      "$trace" "$new" "$f" $device $layout >"$scratch/new" 2>&1 || true
      compared=$((compared + 1))
      if ! cmp -s "$scratch/old" "$scratch/new"; then
        differ=$((differ + 1))
        if [ $differ -le 5 ]; then
          echo "differs: $f device $device layout '${layout}'"
          diff "$scratch/old" "$scratch/new" | head -10
        fi
      fi
    done
  done
done
echo "$compared imports compared, $differ differ"
[ $differ -eq 0 ]
