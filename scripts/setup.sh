#!/bin/sh
# Installs what building, running and testing Corvex-Edit needs on Debian 12.
# Does nothing when everything is already there; uses sudo only when not root.
set -eu

# ninja-build, ccache and distcc make builds faster (each is used when installed); clangd-16
# and ripgrep serve the code model and the search; clang-format and clang-tidy check the code.
packages="g++ cmake make qtbase5-dev qtbase5-dev-tools lldb-16 python3-lldb-16 procps grep findutils xvfb xauth fonts-dejavu-core ninja-build ccache distcc clangd-16 ripgrep clang-format clang-tidy"

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
else
    as_root="sudo"
fi

echo "Installing:$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
