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
# The configure step's report shows only when it fails: then all of it, in
# order, for what it found and what it missed.
if ! report=$(cmake -S "$root" -B "$root/$dir" -G Ninja -DKELM_WERROR=ON "${options[@]}" 2>&1); then
  printf '%s\n' "$report" >&2
  echo "build.sh: configuring $dir failed" >&2
  exit 1
fi
cmake --build "$root/$dir" "${targets[@]}"
