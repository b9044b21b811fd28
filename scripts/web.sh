#!/usr/bin/env bash
# Builds the browser page into build/web/ (static files: index.html, the worker, the module as .js and
# .wasm) with Debian's emscripten.
#   web.sh            build
#   web.sh --serve    build, then serve it on http://127.0.0.1:${PORT:-8080}/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
serve=0
for arg in "$@"; do
  case "$arg" in
  --serve) serve=1 ;;
  *)
    echo "web.sh: unknown option $arg" >&2
    exit 2
    ;;
  esac
done

command -v emcmake >/dev/null || "$root/scripts/install-deps.sh" web
# emcc runs its optimiser with node; Debian installs the modules it needs here.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$root/web" -B "$root/build/web-obj" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DELTA_WEB_OUTPUT="$root/build/web" >/dev/null
cmake --build "$root/build/web-obj" -j "${ELTA_JOBS:-4}"

if ((serve)); then
  echo "Serving the page on http://127.0.0.1:${PORT:-8080}/"
  exec python3 -m http.server --bind 127.0.0.1 --directory "$root/build/web" "${PORT:-8080}"
fi
