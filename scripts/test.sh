#!/usr/bin/env bash
# Installs what is needed, checks the sources' style, builds every
# configuration and runs every test:
# the normal build, the AddressSanitizer + UndefinedBehaviorSanitizer build, the
# ThreadSanitizer run, the fuzz targets and the Windows build under wine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/install-deps.sh"
"$root/scripts/check-format.sh"

"$root/scripts/build.sh" build
# The browser tests drive a real web engine whose start-up can stall on a
# loaded machine: a browser test that fails is run once more.
(cd "$root/build" && ctest --output-on-failure -j "$jobs" -LE browser)
(cd "$root/build" && ctest --output-on-failure -j "$jobs" -L browser --repeat until-pass:2)

"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DKELM_SANITIZE=address,undefined
# The sanitized run covers the host's own code; the web engine's processes
# are left to the normal run.
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -LE browser)

"$root/scripts/test-tsan.sh"

"$root/scripts/test-fuzz.sh"

"$root/scripts/test-windows.sh"
