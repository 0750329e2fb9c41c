#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent, and quiet when everything is present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-16 libclang-rt-16-dev clang-format
  # libraries
  libsqlite3-dev libzip-dev zlib1g-dev libdeflate-dev libbrotli-dev nlohmann-json3-dev libssl-dev uuid-dev
  libasio-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3 nodejs sqlite3 zip unzip p7zip-full pigz time
  xvfb xauth webkit2gtk-driver python3-selenium xdotool
  # the web UI's bundler, asset table generation and icons
  esbuild python3-brotli
  librsvg2-bin icoutils icnsutils
)
# Further packages that a caller names (the Windows build's toolchain and wine).
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" >/dev/null
