#!/usr/bin/env bash
# Installs what is needed, checks the sources' style, builds every
# configuration and runs every test:
# the program for the browser tests, the AddressSanitizer +
# UndefinedBehaviorSanitizer build for the unit, UI and headless tests, the
# ThreadSanitizer run, the fuzz targets and the Windows build under wine.
# Each build compiles only what its tests run. Ends by checking that the run
# left the work tree as it found it, and with the time each stage took.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

timings=()
# Tests that failed on their first run and were run again.
retried=()
report() {
  local status=$?
  [ ${#timings[@]} -eq 0 ] || printf 'test.sh: %s\n' "${timings[@]}"
  [ ${#retried[@]} -eq 0 ] || printf 'test.sh: browser test failed on its first run: %s\n' "${retried[@]}"
  exit "$status"
}
trap report EXIT
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "test.sh: $name"
  "$@"
  timings+=("$(printf '%-10s %5d s' "$name" $((SECONDS - start)))")
}

browser_tests() {
  "$root/scripts/build.sh" build -- kelm
  # The browser tests drive a real web engine whose start-up can stall on a
  # loaded machine: a browser test that fails is run once more. Its first
  # failure goes into the summary all the same, so a flaky test shows; the
  # output of that run is in build/browser-tests.log.
  local log="$root/build/browser-tests.log" status=0
  (cd "$root/build" && ctest --output-on-failure -j "$jobs" -L browser --repeat until-pass:2) 2>&1 |
    tee "$log" || status=$?
  # CTest numbers a test's first run ("3/9 Test #3: ..."), not the one after.
  local line
  while IFS= read -r line; do
    retried+=("$(sed -E 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) [.]*\*\*\*(.*)$/\1 (\2)/; s/ +/ /g; s/ \)$/)/' <<<"$line")")
  done < <(grep -E '^ *[0-9]+/[0-9]+ +Test +#[0-9]+: .*\*\*\*' "$log" || true)
  return "$status"
}

sanitized_tests() {
  "$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DKELM_SANITIZE=address,undefined
  # The web engine's processes are left to the browser tests.
  (cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE browser)
}

# A test writes only into its own temporary folders.
clean_tree() {
  git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
  local left
  left=$(git -C "$root" status --porcelain)
  if [ -n "$left" ]; then
    echo "test.sh: the test run left the work tree changed:" >&2
    echo "$left" >&2
    return 1
  fi
}

stage deps "$root/scripts/install-deps.sh"
stage format "$root/scripts/check-format.sh"
stage browser browser_tests
stage asan sanitized_tests
stage tsan "$root/scripts/test-tsan.sh"
stage fuzz env KELM_FUZZ_SECONDS="${KELM_FUZZ_SECONDS:-10}" "$root/scripts/test-fuzz.sh"
stage windows "$root/scripts/test-windows.sh"
stage tree clean_tree
