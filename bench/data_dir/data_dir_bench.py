"""Times the data-folder commands through kelm-headless (see run.sh)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HEADLESS = sys.argv[1]


def run(root, requests):
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"), XDG_STATE_HOME=os.path.join(root, "state"),
               HOME=root)
    lines = "".join(json.dumps(r | {"id": i}) + "\n" for i, r in enumerate(requests))
    start = time.perf_counter()
    proc = subprocess.run([HEADLESS], input=lines, capture_output=True, text=True, env=env, check=True)
    elapsed = time.perf_counter() - start
    answers = [json.loads(line) for line in proc.stdout.splitlines()]
    assert all(a["ok"] for a in answers), answers[:3]
    return elapsed


def main():
    root = tempfile.mkdtemp(prefix="kelm-bench-")
    try:
        starts = sorted(run(root, [{"cmd": "get_data_dir", "args": {}}]) for _ in range(20))
        print(f"start-up to first answer and exit: median {starts[10] * 1000:.1f} ms")

        calls = 20000
        one = run(root, [{"cmd": "get_data_dir", "args": {}}])
        many = run(root, [{"cmd": "get_db_info", "args": {}}] * calls)
        print(f"get_db_info round trip: {(many - one) / calls * 1e6:.1f} us per call")

        source = os.path.join(root, "source")
        os.makedirs(source)
        with open(os.path.join(source, "jobs.db"), "wb") as f:
            f.write(os.urandom(256 << 20))
        for app in range(100):
            folder = os.path.join(source, "documents", str(app))
            os.makedirs(folder)
            for doc in range(10):
                with open(os.path.join(folder, f"doc{doc}.pdf"), "wb") as f:
                    f.write(os.urandom(64 << 10))
        total_mb = (256 << 20) / 1e6 + 1000 * (64 << 10) / 1e6
        for attempt in range(3):
            target = os.path.join(root, f"target{attempt}")
            t = run(root, [{"cmd": "move_app_data", "args": {"fromDir": source, "toDir": target}}]) - one
            print(f"move_app_data, 256 MiB jobs.db (random bytes, so the plain file copy) + "
                  f"1000 documents of 64 KiB: {t * 1000:.0f} ms "
                  f"({total_mb / t:.0f} MB/s)")
            shutil.rmtree(target)
    finally:
        shutil.rmtree(root)


main()
