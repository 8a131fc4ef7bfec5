#!/bin/sh
# Installs what is missing, builds the editor and starts it. Without an argument it opens
# a copy of the bundled example project; with one, that project file or directory.
# Only the editor and its guard are built (the tests and benchmarks are ./scripts/test.sh's),
# with Ninja and ccache when they are installed.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

tree=out/release
options="-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVEX_BUILD_TESTS=OFF -DCORVEX_BUILD_BENCHMARKS=OFF"
# A tree configured before keeps its generator: cmake refuses another one there.
if [ ! -f "$tree/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then
    options="$options -G Ninja"
fi
if command -v ccache >/dev/null 2>&1; then
    options="$options -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S . -B "$tree" $options
cmake --build "$tree" --target corvex-edit corvex-guard -j"$(nproc)"

if [ "$#" -eq 0 ]; then
    # The editor builds in a directory inside the project, so the example is copied out of
    # this source tree once; later runs reopen that copy with whatever the user changed in it.
    examples="${XDG_DATA_HOME:-$HOME/.local/share}/corvex-edit/examples"
    if [ ! -e "$examples/shapes" ]; then
        mkdir -p "$examples"
        cp -R examples/shapes "$examples/"
    fi
    echo "Opening the example project in $examples/shapes"
    set -- "$examples/shapes"
fi
exec "./$tree/corvex-edit" "$@"
