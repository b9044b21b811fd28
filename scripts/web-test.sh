#!/usr/bin/env bash
# Builds the browser page and elta-import, then runs the page's tests in headless Chromium against the
# program. ELTA_JOBS: the build's parallel jobs (4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${ELTA_JOBS:-4}

"$root/scripts/install-deps.sh" web
ELTA_JOBS=$jobs "$root/scripts/web.sh"
# The program the page is compared with, in the release build that scripts/test.sh makes too.
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DELTA_WERROR=ON >/dev/null
cmake --build "$root/build/release" -j "$jobs" --target elta-import elta_module
# Debian's python3, which has selenium.
/usr/bin/python3 "$root/tests/web/test_page.py" "$@"
