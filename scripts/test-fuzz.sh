#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${KELM_FUZZ_SECONDS:-60}
CC=clang-16 CXX=clang++-16 "$root/scripts/build.sh" build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELM_FUZZ=ON -DKELM_SANITIZE=address,undefined
shopt -s nullglob
for corpus in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$corpus")
  work=$(mktemp -d)
  cp -r "$corpus". "$work"/
  echo "fuzzing $name for ${seconds}s"
  "$root/build-fuzz/$name" -max_total_time="$seconds" -print_final_stats=0 "$work" 2>&1 | tail -n 2
  rm -rf "$work"
done
