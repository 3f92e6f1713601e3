#!/usr/bin/env bash
# Builds a Release of the programs and makes the Debian package of them in dist/
# (dist/vorl-image-viewer_<version>_<arch>.deb). Install it with
#   sudo apt-get install ./dist/vorl-image-viewer_1.07_amd64.deb
# The build goes to build-release/ (or $VORL_BUILD_DIR); tests and benchmarks are not built.
# Needs dpkg-dev (dpkg-shlibdeps declares the libraries the programs use) besides the usual setup.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${VORL_BUILD_DIR:-$root/build-release}"
dist="$root/dist"

"$root/scripts/setup.sh"
if ! command -v dpkg-shlibdeps >/dev/null; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  echo "Installing: dpkg-dev"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends dpkg-dev
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORL_BUILD_GUI=ON \
  -DVORL_BUILD_TESTS=OFF -DVORL_BUILD_BENCH=OFF -DVORL_SANITIZE=OFF -DVORL_BUILD_FUZZ=OFF
cmake --build "$build" --parallel "$(nproc)"
mkdir -p "$dist"
(cd "$build" && cpack -G DEB -B "$dist")
rm -rf "$dist/_CPack_Packages"
ls -l "$dist"/*.deb
