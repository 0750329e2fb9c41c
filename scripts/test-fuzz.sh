#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a bounded time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${KELM_FUZZ_SECONDS:-60}
# One target per seed corpus, and only those are built.
targets=()
for corpus in "$root"/tests/fuzz/corpus/*/; do
  targets+=("$(basename "$corpus")")
done
CC=clang-16 CXX=clang++-16 "$root/scripts/build.sh" build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELM_FUZZ=ON -DKELM_SANITIZE=address,undefined -- "${targets[@]}"
# The targets run side by side, as many at once as there are processors; each
# reports when it ends, and any failure fails the run.
jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
fuzz() {
  local name=$1 work
  work=$(mktemp -d)
  cp -r "$root/tests/fuzz/corpus/$name/." "$work"/
  local status=0
  # One input that runs for a minute is a finding (the default waits twenty).
  "$root/build-fuzz/$name" -max_total_time="$seconds" -timeout=60 -print_final_stats=0 "$work" \
    >"$logs/$name" 2>&1 || status=$?
  rm -rf "$work"
  # One write, so that the reports of targets ending together do not mix; a
  # failing target shows its findings.
  local lines=1
  [ "$status" -eq 0 ] || lines=40
  printf 'fuzzed %s for %ss (exit %s)\n%s\n' "$name" "$seconds" "$status" \
    "$(tail -n "$lines" "$logs/$name")"
  return "$status"
}
pids=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz "$name" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
