#!/usr/bin/env bash
# Times the native program applying an update whose Win tree holds
# BENCH_TREE_MIB MiB (default 512) of plain files and a quarter as much
# again stored compressed, and reports its peak memory, which must not
# grow with the files' sizes.
#
# usage: bench/tree_copy.sh   environment: BENCH_TREE_MIB, BENCH_BUILD
# (default build-bench)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
mib=${BENCH_TREE_MIB:-512}

mkdir -p "$work/update/Win/system" "$work/app" "$work/windows/system32"
for i in $(seq 1 8); do
    head -c $((mib / 8))M /dev/urandom >"$work/update/Win/plain$i.bin"
done
python3 - "$work/update/Win/packed.txt" $((mib / 4)) <<'PY'
import random, sys
words = [b"alpha", b"beta", b"gamma", b"delta", b"update", b"terminal", b"settings", b"\r\n"]
size = int(sys.argv[2]) << 20
rng = random.Random(7)
with open(sys.argv[1], "wb") as out:
    written = 0
    while written < size:
        chunk = b" ".join(rng.choice(words) for _ in range(4096))
        out.write(chunk)
        written += len(chunk)
PY
(cd "$work/update/Win" && mscompress packed.txt && rm packed.txt)

report() { # label seconds kib
    printf '%-28s %6.2f s  peak memory %6d KiB\n' "$1" "$2" "$3"
}
run() { # label
    rm -rf "$work/windows" && mkdir -p "$work/windows/system32"
    sync
    local out
    out=$( { /usr/bin/env time -f '%e %M' env WENDRAKE_WINDOWS_DIR="$work/windows" \
        WENDRAKE_WINDOWS_SYSTEM_DIR="$work/windows/system32" \
        "$build/wendrake" /SOURCE "$work/update" /SYSTEM "$work/app"; } 2>&1 | tail -n1)
    report "$1" ${out% *} ${out#* }
}
plain=$(du -sm "$work/update/Win" | cut -f1)
echo "update: $plain MiB on disk ($mib MiB plain, $((mib / 4)) MiB expanded from SZDD)"
run "first run"
run "second run (warm cache)"
