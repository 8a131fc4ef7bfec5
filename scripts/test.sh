#!/bin/sh
# Installs what is missing, builds everything with warnings as errors and runs the whole
# test suite headless, checks formatting and clang-tidy, then builds the tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them once more; any sanitizer
# report fails that run. Exits non-zero on any failure.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
jobs="$(nproc)"

cmake -S . -B out/test -DCMAKE_BUILD_TYPE=Debug -DCORVEX_WERROR=ON
cmake --build out/test -j"$jobs"
(cd out/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

./scripts/lint.sh out/test

# The sanitizer tree holds the libraries and the tests only.
cmake -S . -B out/asan -DCMAKE_BUILD_TYPE=Debug -DCORVEX_SANITIZE=ON -DCORVEX_WERROR=ON \
    -DCORVEX_BUILD_BENCHMARKS=OFF
cmake --build out/asan -j"$jobs"
(cd out/asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")
