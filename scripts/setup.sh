#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when some are missing (safe to run again).
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  libpng-dev libgif-dev libxxhash-dev
  python3-pil imagemagick
  clang-format clang-tidy
  xvfb xauth
)
# For measuring output size only: the GIF and PNG writers are held to what these optimisers make of
# the same output (tests/sheet, tests/animation, bench/).
packages+=(gifsicle optipng)
# Optional group: `setup.sh --fuzz` also installs clang and its libFuzzer runtime (scripts/fuzz.sh).
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
