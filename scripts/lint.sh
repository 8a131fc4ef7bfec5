#!/bin/sh
# Checks formatting with clang-format and runs clang-tidy over the project's sources.
# Exits non-zero on any finding. With a build directory as argument it uses that tree's
# compile commands (and its generated headers) instead of configuring one of its own.
set -eu
cd "$(dirname "$0")/.."
if [ "$#" -gt 0 ]; then
    tree="$1"
else
    tree=out/lint
    cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build "$tree" -j"$(nproc)" >/dev/null # generates the moc and ui headers
fi

files=$(git ls-files '*.cpp' '*.h' | grep -v '^examples/')
status=0
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files || status=1
# shellcheck disable=SC2086
echo $files | tr ' ' '\n' | grep '\.cpp$' |
    xargs -P "$(nproc)" -n 1 clang-tidy -p "$tree" --quiet --warnings-as-errors='*' 2>/dev/null ||
    status=1
[ "$status" -eq 0 ] && echo "lint: clean"
exit $status
