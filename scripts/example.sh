#!/usr/bin/env bash
# Builds the module and the elta-import program, then imports an example recording.
# Options are passed to elta-import: scripts/example.sh --format json
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
log="$root/build/example-build.log"

"$root/scripts/install-deps.sh" >&2
mkdir -p "$root/build"
echo "Building elta-import (log: $log)..." >&2
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELTA_WERROR=ON &&
       cmake --build "$build" --target elta-import; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  exit 1
fi
"$build/cli/elta-import" "$@" "$root/examples/survey.r5.dat"
