#!/bin/sh
# Checks formatting with clang-format and runs clang-tidy over the project's sources.
# Exits non-zero on any finding.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B out/lint -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build out/lint -j"$(nproc)" >/dev/null   # generates the moc and ui headers

files=$(git ls-files '*.cpp' '*.h' | grep -v '^examples/')
status=0
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files || status=1
# shellcheck disable=SC2086
echo $files | tr ' ' '\n' | grep '\.cpp$' |
    xargs -P "$(nproc)" -n 1 clang-tidy -p out/lint --quiet --warnings-as-errors='*' 2>/dev/null ||
    status=1
exit $status
