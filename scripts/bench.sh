#!/usr/bin/env bash
# Installs what is needed, builds the benchmarks and runs them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build-bench -DCMAKE_BUILD_TYPE=Release -DKELM_BENCH=ON -DKELM_TESTS=OFF
for b in "$root"/bench/*/run.sh; do
  [ -x "$b" ] && KELM_BUILD="$root/build-bench" "$b"
done
