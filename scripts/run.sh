#!/bin/sh
# Installs what is missing, builds the editor and starts it. Without an argument it opens
# a copy of the bundled example project; with one, that project file or directory.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B out/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build out/release -j"$(nproc)"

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
exec ./out/release/corvex-edit "$@"
