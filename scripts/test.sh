#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs every test:
# the normal build, the AddressSanitizer + UndefinedBehaviorSanitizer build, the
# ThreadSanitizer run and the fuzz targets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" build
(cd "$root/build" && ctest --output-on-failure -j "$jobs")

"$root/scripts/build.sh" build-asan -DCMAKE_BUILD_TYPE=Debug -DKELM_SANITIZE=address,undefined
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")

"$root/scripts/test-tsan.sh"

"$root/scripts/test-fuzz.sh"
