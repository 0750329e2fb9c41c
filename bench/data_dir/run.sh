#!/usr/bin/env bash
# Through kelm-headless: start-up to the first answer, the round trip of a
# window-thread command, and move_app_data copying a database and a
# documents tree. KELM_BUILD is a Release build folder.
set -euo pipefail
exec /usr/bin/python3 "$(dirname "$0")/data_dir_bench.py" "$KELM_BUILD/kelm-headless"
