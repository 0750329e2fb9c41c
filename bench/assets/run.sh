#!/usr/bin/env bash
# Serving embedded assets: decompression per look-up and per scheme request.
set -euo pipefail
"${KELM_BUILD:?set KELM_BUILD to a Release build folder}/bench_assets" --benchmark_min_time=0.5
