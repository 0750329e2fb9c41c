#!/usr/bin/env bash
# Folder comparison by the path rules; KELM_BUILD is a Release build folder.
set -euo pipefail
"$KELM_BUILD/bench_paths" --benchmark_min_time=0.2
