#!/bin/bash
# Checks that every C and C++ source of the repository is laid out as
# .clang-format says; names the files that are not, changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format-14 --dry-run -Werror
echo "format-check: every source is formatted"
