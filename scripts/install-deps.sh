#!/usr/bin/env bash
# Installs from Debian's packages whatever this machine lacks to build and test the project.
#   install-deps.sh           the Linux build
#   install-deps.sh windows   also the Windows cross build and Wine to run its tests
#   install-deps.sh web       also the browser page's build (emscripten) and its tests (headless Chromium)
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libboost-dev libgtest-dev libgmock-dev
  libcli11-dev libfmt-dev nlohmann-json3-dev libinih-dev
  libgdal-dev libsqlite3-dev libproj-dev libcairo2-dev libpng-dev libpugixml-dev fonts-dejavu-core
  gdal-bin python3-gdal python3-ezdxf
  librsvg2-bin poppler-utils libxml2-utils
  clang-14 libclang-rt-14-dev clang-format-14
  python3
  dpkg-dev lintian man-db
)

for extra in "$@"; do
  case "$extra" in
  windows)
    # googletest: the GoogleTest sources, built with the cross compiler.
    packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev googletest wine64)
    ;;
  web)
    packages+=(emscripten nodejs chromium chromium-driver python3-selenium)
    # npm installs the page's libraries; a nodejs from elsewhere may bring its own npm.
    command -v npm >/dev/null || packages+=(npm)
    ;;
  *)
    echo "install-deps.sh: unknown group $extra" >&2
    exit 2
    ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
