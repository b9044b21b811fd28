#!/usr/bin/env bash
# Builds the module as a Windows DLL and the tests as a Windows program with the mingw-w64 cross
# compiler, then runs the tests under Wine in a Wine prefix of their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
build="$root/build/windows"

"$root/scripts/install-deps.sh" windows

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELTA_WERROR=ON
cmake --build "$build" -j "$jobs"

# The Wine that ctest runs the programs with.
wine=$(sed -n 's/^ELTA_WINE:FILEPATH=//p' "$build/CMakeCache.txt")
if [ -z "$wine" ] || [ ! -x "$wine" ]; then
  echo "test-windows.sh: no Wine found for the cross build" >&2
  exit 1
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/elta-wine.XXXXXX")
export WINEPREFIX
export WINEDEBUG=-all
# No windows, no offers to install Mono or Gecko.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

"$wine" wineboot --init >/dev/null 2>&1
"$wineserver" -w

ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs"
