#!/usr/bin/env bash
# Cross-builds the host for Windows with mingw-w64 and runs its tests under
# wine: the third-party libraries first (built once, kept between runs),
# then the program and its tests, then CTest with one wine server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${KELM_WINDOWS_BUILD:-build-windows}
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 tcl dpkg-dev

# The libraries depend only on their source packages, the toolchain and the
# scripts that build them: they are kept between runs, outside the work tree,
# in a folder named after all of these, so a change to any of them builds
# them anew. One run at a time builds into a folder.
deps_key() {
  {
    dpkg-query -W -f='${Package} ${Version}\n' libsqlite3-dev libbrotli-dev libzip-dev libdeflate-dev googletest \
      nlohmann-json3-dev libasio-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
      binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    cat "$root/scripts/windows-deps.sh" "$root/cmake/toolchain-mingw-w64.cmake"
  } | sha256sum | cut -c1-16
}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kelm/windows-deps
deps=$cache/$(deps_key)
mkdir -p "$cache"
(
  flock 9
  "$root/scripts/windows-deps.sh" "$deps"
) 9>"$deps.lock"
"$root/scripts/build.sh" "$dir" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-w64.cmake" \
  -DKELM_WINDOWS_DEPS="$deps/prefix"
# The tests' wine prefix is made first (once, and its server ends with it);
# then one persistent server serves every test program of the run, instead
# of each start booting wine's services anew.
prefix=$root/$dir/wine
# A persistent server left by a run that was killed would make the wait below
# last for good.
WINEPREFIX=$prefix wineserver --kill 2>/dev/null || true
"$root/cmake/wine-run.sh" "$prefix" cmd /c exit
WINEPREFIX=$prefix wineserver --wait
WINEPREFIX=$prefix wineserver --persistent
trap 'WINEPREFIX=$prefix wineserver --kill' EXIT
# Wine's services start with the first program a server runs and keep that
# program's output open: started here with none, they hold no test's pipe
# (a harness waiting for the end of a program's output would wait for good).
"$root/cmake/wine-run.sh" "$prefix" cmd /c exit </dev/null >/dev/null 2>&1
(cd "$root/$dir" && ctest --output-on-failure -j "$(nproc)")
