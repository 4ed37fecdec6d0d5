#!/usr/bin/env bash
# The goal rows: the program against `cp -r` on 20 000 small files and on
# 8 files of 64 MiB, plain and stored compressed (expanded on the way), runs
# alternating with a fresh target each, the median of each; /ROLLBACK
# against the same run without it, new and replacing; peak memory; the main
# thread's share of the CPU; a second run of the same update, where every
# file is unchanged, against its first. Then, where Wine is installed, the
# Windows build against a one-thread CopyFileA or LZCopy loop of our own
# (bench/peers/), start-up against a program that only makes its window,
# and the CPU used while a message box waits. See bench/tree_copy.py for
# the environment that sizes the trees.
#
# usage: bench/tree_copy.sh   environment: BENCH_BUILD (default build-bench),
# BENCH_WINDOWS_BUILD (default build-bench-windows), BENCH_WINE (0: none)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), \
$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(. /etc/os-release; echo "$PRETTY_NAME"), \
$(df -T "$work" | awk 'NR == 2 {print $2}') at $work"
wine_args=()
if [ "${BENCH_WINE:-1}" != 0 ] && command -v wine >/dev/null; then
    windows=${BENCH_WINDOWS_BUILD:-$root/build-bench-windows}
    cmake -S "$root" -B "$windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DWENDRAKE_TESTS=OFF >/dev/null
    ninja -C "$windows" wendrake copy_loop window_only >/dev/null
    wine_args=("$windows" "$root/tests/wine/run-wine.sh")
fi
python3 "$root/bench/tree_copy.py" "$work" "$build/wendrake" "$build/bench/floor_copy" "${wine_args[@]}"
