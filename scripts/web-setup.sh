#!/usr/bin/env bash
# Installs what the browser edition needs, only what is missing (safe to run again): Debian's
# emscripten (the core compiled to WebAssembly) and chromium (the browser tests), and the npm
# packages of web/package-lock.json (fflate, gifenc, playwright-core) with `npm ci`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(emscripten chromium nodejs npm)
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    # A Node.js from elsewhere (nodesource) provides node and npm under one package.
    if [ "$package" = npm ] && command -v npm >/dev/null; then continue; fi
    missing+=("$package")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The npm packages, exactly as locked; again only when the lock changed since the last install.
cd "$root/web"
if ! cmp -s package-lock.json node_modules/.installed-lock.json 2>/dev/null; then
  npm ci --no-audit --no-fund
  cp package-lock.json node_modules/.installed-lock.json
fi
