#!/usr/bin/env bash
# Backup, import and export against the public tools that do the same work,
# on a generated collection: 500 documents of about 200 MB in all, half text
# that compresses, half random bytes, and one 1 GiB text document (all of it
# scaled by KELM_BENCH_SCALE, default 1, for a quicker run of the same mix).
#   write_backup_zip       vs  zip -6 -r      (all cores, and one core by taskset)
#   prepare_backup_import  vs  unzip
#   export_folder_archive  vs  cp -r
# Each pair runs KELM_BENCH_RUNS times (default 5), the two sides taking
# turns so that a change in the machine's load falls on both; prints the
# median wall time with the spread (fastest-slowest), the median peak memory,
# and the ratio of the medians. Needs KELM_BUILD.
set -euo pipefail
build=${KELM_BUILD:?set KELM_BUILD to a Release build folder}
headless=$build/kelm-headless
python=/usr/bin/python3
work=$(mktemp -d "${TMPDIR:-/tmp}/kelm-bench-backup.XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
docs=$home/data/kelm-app/documents
cores=$(nproc)

echo "generating the collection in $work"
$python - "$docs" "$work" "${KELM_BENCH_SCALE:-1}" <<'PY'
import base64, json, os, random, sys
docs, work, scale = sys.argv[1], sys.argv[2], float(sys.argv[3])
rng = random.Random(1)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 11))) for _ in range(5000)]
def text(n):
    out, size = [], 0
    while size < n:
        line = b" ".join(rng.choice(words) for _ in range(rng.randint(4, 16))) + b"\n"
        out.append(line)
        size += len(line)
    return b"".join(out)[:n]
stored = []
for i in range(round(500 * scale)):
    app = 1 + i // 5
    size = rng.randint(100_000, 700_000)
    data = text(size) if i % 2 == 0 else os.urandom(size)
    rel = f"{app}/{i:08x}-0000-4000-8000-000000000000_document {i}.{'txt' if i % 2 == 0 else 'pdf'}"
    os.makedirs(os.path.join(docs, str(app)), exist_ok=True)
    with open(os.path.join(docs, rel), "wb") as f:
        f.write(data)
    stored.append(rel)
big = "101/ffffffff-0000-4000-8000-000000000000_big.txt"
os.makedirs(os.path.join(docs, "101"), exist_ok=True)
with open(os.path.join(docs, big), "wb") as f:
    for _ in range(round(1024 * scale)):
        f.write(base64.encodebytes(os.urandom(786432))[: 1 << 20])
stored.append(big)
def line(cmd, args):
    return json.dumps({"id": 1, "cmd": cmd, "args": args}) + "\n"
with open(os.path.join(work, "backup.jsonl"), "w") as f:
    f.write(line("write_backup_zip", {"destPath": os.path.join(work, "kelm.zip"),
                                      "manifestJson": "{}", "dataJson": "{}",
                                      "documentStoredPaths": stored}))
with open(os.path.join(work, "import.jsonl"), "w") as f:
    f.write(line("prepare_backup_import", {"srcPath": os.path.join(work, "kelm.zip")}))
apps = {}
for rel in stored:
    apps.setdefault(rel.split("/")[0], []).append(
        {"source_stored_path": rel, "dest_filename": rel.split("/", 1)[1], "in_other_folder": False})
request = {"dest_dir": os.path.join(work, "export"), "date_suffix": "2024-05-01",
           "applications": [{"folder_name": f"Application {a}", "details_txt": "details\n",
                             "job_description_txt": None, "notes_txt": None, "files": files}
                            for a, files in apps.items()]}
with open(os.path.join(work, "export.jsonl"), "w") as f:
    f.write(line("export_folder_archive", {"request": request}))
PY
echo "documents: $(find "$docs" -type f | wc -l) files, $(du -sm "$docs" | cut -f1) MB"

# pair <label> <input> <clean-up> <command...> -- <label> <input> <clean-up>
# <command...>: runs the two commands in turn, $runs times each, each run after
# its clean-up with <input> on standard input; appends each run's wall seconds
# and peak resident KB to $work/<label>.times.
runs=${KELM_BENCH_RUNS:-5}
once() {
  local label=$1 input=$2 cleanup=$3
  shift 3
  eval "$cleanup"
  /usr/bin/time -f "%e %M" -a -o "$work/$label.times" "$@" <"$input" >"$work/$label.out" 2>&1
  if grep -q '"ok":false' "$work/$label.out"; then cat "$work/$label.out" >&2; exit 1; fi
}
pair() {
  local first=() second=()
  while [ "$1" != "--" ]; do first+=("$1"); shift; done
  shift
  second=("$@")
  rm -f "$work/${first[0]}.times" "$work/${second[0]}.times"
  for ((i = 0; i < runs; i++)); do
    once "${first[@]}"
    once "${second[@]}"
  done
}
kelm=(env XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" HOME="$home" "$headless")
zip=(zip -6 -r -q "$work/info.zip" .)

cd "$docs"
pair backup_all "$work/backup.jsonl" 'rm -f "$work/kelm.zip"' "${kelm[@]}" -- \
  zip_all /dev/null 'rm -f "$work/info.zip"' "${zip[@]}"
pair backup_one "$work/backup.jsonl" 'rm -f "$work/kelm.zip"' taskset -c 0 "${kelm[@]}" -- \
  zip_one /dev/null 'rm -f "$work/info.zip"' taskset -c 0 "${zip[@]}"
cd "$work"
kelm_size=$(stat -c %s "$work/kelm.zip")
zip_size=$(stat -c %s "$work/info.zip")
rm -f "$work/info.zip"

pair import "$work/import.jsonl" : "${kelm[@]}" -- \
  unzip /dev/null 'rm -rf "$work/unzipped"' unzip -q "$work/kelm.zip" -d "$work/unzipped"
rm -rf "$work/unzipped" "$home/data/kelm-app/.import-staging" "$work/kelm.zip"

pair export "$work/export.jsonl" 'rm -rf "$work/export"; mkdir "$work/export"' "${kelm[@]}" -- \
  cp /dev/null 'rm -rf "$work/cp"; mkdir "$work/cp"' cp -r "$docs" "$work/cp/"

$python - "$work" "$cores" "$kelm_size" "$zip_size" <<'PY'
import statistics, sys
work, cores, kelm_size, zip_size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
def m(label):
    runs = [line.split() for line in open(f"{work}/{label}.times") if line.strip()]
    seconds = [float(s) for s, _ in runs]
    return statistics.median(seconds), min(seconds), max(seconds), statistics.median(int(kb) for _, kb in runs) / 1024
rows = [("write_backup_zip, %s cores" % cores, "backup_all", "zip -6 -r", "zip_all"),
        ("write_backup_zip, 1 core", "backup_one", "zip -6 -r", "zip_one"),
        ("prepare_backup_import", "import", "unzip", "unzip"),
        ("export_folder_archive", "export", "cp -r", "cp")]
print(f"{'':28} {'kelm s':>8} {'spread':>13} {'MB':>6}   {'tool':10} {'tool s':>8} {'spread':>13} {'MB':>6}   {'kelm/tool':>9}")
for name, ours, tool, theirs in rows:
    (a, a_lo, a_hi, am), (b, b_lo, b_hi, bm) = m(ours), m(theirs)
    print(f"{name:28} {a:8.2f} {a_lo:6.2f}-{a_hi:<6.2f} {am:6.0f}   {tool:10} {b:8.2f} {b_lo:6.2f}-{b_hi:<6.2f} {bm:6.0f}   {a / b:9.3f}")
print(f"archive size: kelm {kelm_size / 1e6:.1f} MB, zip -6 {zip_size / 1e6:.1f} MB "
      f"({(kelm_size / zip_size - 1) * 100:+.2f} %)")
PY
