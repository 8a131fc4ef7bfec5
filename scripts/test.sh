#!/bin/sh
# Installs what is missing, builds everything and runs the whole test suite headless.
# Exits non-zero on any failure.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B out/test -DCMAKE_BUILD_TYPE=Debug
cmake --build out/test -j"$(nproc)"
cd out/test
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)"
