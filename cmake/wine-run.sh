#!/usr/bin/env bash
# Runs a Windows program under wine: wine-run.sh <wine prefix> <program> [args...]
# Headless and quiet: no display, no debugger, no Mono or Gecko installer, no
# wine diagnostics, no desktop menu entries (wine's menu builder would write
# them into the caller's XDG folders). The prefix is created on first use,
# once, under a lock, so that tests started in parallel share it.
#
# Tests point the per-user known folders elsewhere, as they set the XDG
# folders on Linux: the prefix names the roaming and the local application-data
# folders by the environment variables KELM_TEST_APPDATA and
# KELM_TEST_LOCALAPPDATA, which default to the folders Windows gives the user.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
user_dirs=$WINEPREFIX/kelm-user-dirs
if [ ! -f "$user_dirs" ]; then
  mkdir -p "$WINEPREFIX"
  (
    flock 9
    if [ ! -f "$user_dirs" ]; then
      wineboot --init >/dev/null 2>&1
      folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
      roaming=$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')
      local=$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
      wine reg add "$folders" /v AppData /t REG_EXPAND_SZ /d '%KELM_TEST_APPDATA%' /f >/dev/null
      wine reg add "$folders" /v 'Local AppData' /t REG_EXPAND_SZ /d '%KELM_TEST_LOCALAPPDATA%' \
        /f >/dev/null
      wineserver --wait
      printf '%s\n%s\n' "$roaming" "$local" >"$user_dirs.new"
      mv "$user_dirs.new" "$user_dirs"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
{
  read -r roaming_default
  read -r local_default
} <"$user_dirs"
export KELM_TEST_APPDATA=${KELM_TEST_APPDATA:-$roaming_default}
export KELM_TEST_LOCALAPPDATA=${KELM_TEST_LOCALAPPDATA:-$local_default}
exec wine "$@"
