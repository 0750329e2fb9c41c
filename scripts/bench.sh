#!/usr/bin/env bash
# Installs what is needed, builds the benchmarks and runs them, ending with one
# table of every pair: the program against the public tool doing the same work.
#   scripts/bench.sh             the micro-benchmarks, then every pair
#   scripts/bench.sh NAME...     only the pairs of the rows named
#   scripts/bench.sh --list      the rows' names
# KELM_BENCH_RUNS sets the timed runs of each side (default 5).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = --list ]; then
  exec /usr/bin/python3 "$root/bench/run.py" "$root/build-bench" --list
fi
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build-bench -DCMAKE_BUILD_TYPE=Release -DKELM_BENCH=ON -DKELM_TESTS=OFF
if [ $# -eq 0 ]; then
  for b in "$root"/bench/*/run.sh; do
    [ -x "$b" ] && KELM_BUILD="$root/build-bench" "$b"
  done
fi
exec /usr/bin/python3 "$root/bench/run.py" "$root/build-bench" "$@"
