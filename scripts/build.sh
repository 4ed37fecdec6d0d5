#!/usr/bin/env bash
# Builds the native program (build/wendrake) and, with --all, also the
# sanitized native tests (build-sanitize/), the unit tests under
# ThreadSanitizer (build-tsan/) and the Windows program with its tests
# (build-windows/wendrake.exe).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build -j"$jobs"

if [ "${1:-}" = --all ]; then
    cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    ninja -C build-windows -j"$jobs"
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWENDRAKE_SANITIZE=ON >/dev/null
    ninja -C build-sanitize -j"$jobs"
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWENDRAKE_TSAN=ON >/dev/null
    ninja -C build-tsan -j"$jobs" wendrake_tests
fi
