#!/usr/bin/env bash
# Builds with ThreadSanitizer and runs the tests whose code runs on several
# threads at once: the shell core's and the dispatcher's unit tests (answers
# from any thread, task mode), the document store's unit tests and its
# headless tests (task commands on the runtime's workers, one thread per
# viewer request), the backup module's (the archive is compressed on
# several threads), and the SQL bridge's unit tests and headless tests (a
# thread per connection, calls queued while loads run, bursts of mixed calls).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# ThreadSanitizer does not model asio's memory fences (g++ refuses them under
# -fsanitize=thread); the pool's own locks order its handlers without them.
# Only what runs below is built: a step that runs another binary names it here.
targets=(platform_tests shell_tests lib_tests documents_tests backup_tests sql_tests kelm-headless)
"$root/scripts/build.sh" build-tsan -DCMAKE_BUILD_TYPE=Debug -DKELM_SANITIZE=thread \
  -DCMAKE_CXX_FLAGS=-DASIO_DISABLE_FENCED_BLOCK -- "${targets[@]}"
cd "$root/build-tsan"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
./shell_tests --gtest_brief=1
./lib_tests --gtest_brief=1
./documents_tests --gtest_brief=1
ctest --output-on-failure -R '^headless\.test_documents$'
./backup_tests --gtest_brief=1
ctest --output-on-failure -R '^headless\.test_backup$'
./sql_tests --gtest_brief=1
ctest --output-on-failure -R '^headless\.test_(sql|concurrency)$'
