#!/usr/bin/env bash
# Start-up time and memory of the window against a bare WebKitGTK window,
# under a private Xvfb. KELM_BUILD is a Release build folder with KELM_BENCH on.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec /usr/bin/python3 "$here/startup.py" "${KELM_BUILD:?KELM_BUILD is not set}" "${KELM_BENCH_RUNS:-10}"
