#!/usr/bin/env bash
# The SQL bridge against the sqlite3 program on the same file: 10,000
# application rows selected to JSON, and 10,000 rows inserted one statement
# each (whole processes: kelm-headless against sqlite3); prints both times
# and their ratios (bridge / sqlite3).
set -euo pipefail
build=${KELM_BUILD:?set KELM_BUILD to a Release build folder}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/bench_sql" --benchmark_out="$out" --benchmark_out_format=json "$@"
python3 - "$out" <<'PY'
import json, sys
runs = {b["name"].split("/")[0]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]}
bridge, cli = runs["bridge_select"], runs["cli_select"]
print(f"select: bridge {bridge:.1f} ms, sqlite3 {cli:.1f} ms, ratio {bridge / cli:.2f}")
PY
/usr/bin/python3 "$(dirname "$0")/insert_bench.py" "$build/kelm-headless"
