#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (root, or
# sudo); does nothing for packages already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ python3 googletest libbenchmark-dev
    g++-mingw-w64-x86-64 wine wine64
    xvfb xauth xdotool x11-utils imagemagick
    mscompress libmspack-dev util-linux time
    dpkg-dev file binutils acl lintian
    clang libclang-rt-14-dev gcovr
    nlohmann-json3-dev
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -q >/dev/null
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
