#!/usr/bin/env bash
# The goal rows: the program against `cp -r` on 20 000 small files and on
# 8 files of 64 MiB, plain and stored compressed (expanded on the way), runs
# alternating with a fresh target each, the median of each; peak memory;
# the main thread's share of the CPU. See bench/tree_copy.py for the
# environment that sizes the trees.
#
# usage: bench/tree_copy.sh   environment: BENCH_BUILD (default build-bench)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
echo "machine: $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), \
$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(. /etc/os-release; echo "$PRETTY_NAME"), \
$(df -T "$work" | awk 'NR == 2 {print $2}') at $work"
python3 "$root/bench/tree_copy.py" "$work" "$build/wendrake"
