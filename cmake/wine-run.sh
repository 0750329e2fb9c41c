#!/usr/bin/env bash
# Runs a Windows program under wine: wine-run.sh <wine prefix> <program> [args...]
# Headless and quiet: no display, no debugger, no Mono or Gecko installer, no
# wine diagnostics. The prefix is created on first use, once, under a lock, so
# that tests started in parallel share it.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.kelm-ready" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kelm-ready" ]; then
      wineboot --init >/dev/null 2>&1
      wineserver --wait
      touch "$WINEPREFIX/.kelm-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
