#!/usr/bin/env bash
# Cross-builds the host for Windows with mingw-w64 and runs its tests under
# wine: the third-party libraries first (built once, kept in the build folder),
# then the program and its tests, then CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${KELM_WINDOWS_BUILD:-build-windows}
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 tcl dpkg-dev
"$root/scripts/windows-deps.sh" "$root/$dir/deps"
"$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake" \
  -DKELM_WINDOWS_DEPS="$root/$dir/deps/prefix"
(cd "$root/$dir" && ctest --output-on-failure -j "$(nproc)")
