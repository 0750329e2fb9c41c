#!/usr/bin/env bash
# Fails when a C or C++ source of the repository differs from the project's
# clang-format style (.clang-format).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
git ls-files -z '*.c' '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror
