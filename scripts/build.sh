#!/usr/bin/env bash
# Configures and builds one build folder:
#   build.sh <folder> [cmake options...] [-- targets...]
# Without targets, every target is built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  options+=("$1")
  shift
done
[ $# -gt 0 ] && shift
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
cmake -S "$root" -B "$root/$dir" -G Ninja -DKELM_WERROR=ON "${options[@]}" >/dev/null
cmake --build "$root/$dir" "${targets[@]}"
