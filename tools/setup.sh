#!/bin/sh
# Installs the Debian 12 packages the build, the tests, the package, the benchmarks and the
# fuzz targets need (desktop-file-utils, appstream and shared-mime-info check the desktop
# files, dpkg-dev and file find the .deb's dependencies, clang and its runtime build
# libFuzzer targets).
# Quick when everything is already there; needs root or sudo otherwise.
set -e
PACKAGES="cmake ninja-build ccache g++ pkg-config python3
libglfw3-dev libglew-dev libgl1-mesa-dev libgl1-mesa-dri libglu1-mesa-dev
libopenal-dev libopenal1 libenet-dev libdeflate-dev libglm-dev liblodepng-dev
libstb-dev libinih-dev nlohmann-json3-dev libsndfile1-dev libcurl4-openssl-dev
libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev
xvfb xauth xdotool x11-utils imagemagick mesa-utils gdb
famfamfam-flag-png fonts-dejavu-core
desktop-file-utils appstream shared-mime-info dpkg-dev file"

missing=""
for p in $PACKAGES; do
  s=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  case "$s" in
    *"install ok installed"*) ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing"
SUDO=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "setup: need root or sudo to install$missing" >&2; exit 1; }
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
