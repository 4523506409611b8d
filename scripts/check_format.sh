#!/usr/bin/env bash
# Checks that every tracked C and C++ source is formatted as .clang-format says; names the files
# that are not, with the lines that differ. To fix: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -d '' files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h')
else
    mapfile -d '' files < <(find app core guard cli engine plugins runner tests bench -type f \
        \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' \) -print0)
fi
clang-format --dry-run --Werror "${files[@]}"
echo "${#files[@]} sources formatted as .clang-format says"
