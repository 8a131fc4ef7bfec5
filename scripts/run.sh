#!/bin/sh
# Installs what is missing, builds the editor and starts it.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B out/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build out/release -j"$(nproc)"
exec ./out/release/corvex-edit "$@"
