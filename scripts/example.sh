#!/usr/bin/env bash
# Builds the module and the elta-import program, then imports an example recording.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh" >&2
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELTA_BUILD_TESTS=OFF >&2
cmake --build "$root/build/release" --target elta-import >&2
"$root/build/release/cli/elta-import" --device r5 "$@" "$root/examples/survey.r5.dat"
