#!/usr/bin/env bash
# attach_document of a 1 GiB file, a whole kelm-headless process, against
# `cp` of the same file into the same folder (attach_vs_cp.py), and a
# viewerdoc request for a 100 MB file against reading it with `cat`. The
# files are made in a temporary folder and removed afterwards. Each side
# is run once to warm the page cache, then timed; the median counts.
set -euo pipefail
build=${KELM_BUILD:?set KELM_BUILD to a Release build folder}
work=$(mktemp -d "${TMPDIR:-/tmp}/kelm-bench-documents-XXXXXX")
trap 'rm -rf "$work"' EXIT

source="$work/picked/source.bin"
viewer_name="Viewer copy.pdf"
viewer_copy="$work/home/kelm-app/viewer-cache/1/$viewer_name"
mkdir -p "$(dirname "$source")" "$(dirname "$viewer_copy")"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$source"
head -c $((100 * 1000 * 1000)) /dev/urandom >"$viewer_copy"

# Median wall time in milliseconds of a command run `runs` times after a warm-up.
median_ms() {
  local runs=$1
  shift
  "$@"
  local times=()
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@"
    end=$(date +%s%N)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.1f", m/1000}'
}

read_with_cat() { cat "$viewer_copy" >/dev/null; }

cat_ms=$(median_ms 20 read_with_cat)

# A viewer answer holds the whole file in fresh memory, so on a machine whose
# page faults are dear the 4 KiB faults dominate; the second run lets malloc
# back large blocks with transparent huge pages to show that share.
bench() {
  KELM_BENCH_HOME="$work/home" KELM_BENCH_VIEWER_NAME="$viewer_name" "$build/documents_bench" --benchmark_format=json "$@" |
    python3 -c 'import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    print(b["name"].split("/")[0], "%.1f" % b["real_time"])'
}
python3 "$(dirname "$0")/attach_vs_cp.py" "$build/kelm-headless" "$source" "$work/attach-home" 7
results=$(bench)
serve_ms=$(awk '$1 == "serve_viewer_document" {print $2}' <<<"$results")
serve_huge_ms=$(GLIBC_TUNABLES=glibc.malloc.hugetlb=1 bench --benchmark_filter=serve_viewer_document |
  awk '{print $2}')

awk -v s="$serve_ms" -v h="$serve_huge_ms" -v t="$cat_ms" 'BEGIN {
  printf "viewerdoc request, 100 MB:               %8.1f ms\n", s
  printf "viewerdoc request, malloc on huge pages: %8.1f ms\n", h
  printf "cat, 100 MB:                             %8.1f ms\n", t
  printf "ratio viewerdoc / cat:                   %8.2f   (huge pages: %.2f)\n", s / t, h / t
}'
