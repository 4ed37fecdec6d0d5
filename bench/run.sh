#!/usr/bin/env bash
# Makes SZDD files with mscompress (text-like, random, mixed and
# binary-like data), then measures the expansion speed of our decoder and
# libmspack's (szdd_bench) and of msexpand, in MB/s of expanded output.
#
# usage: bench/run.sh   environment: BENCH_FILES (default 8), BENCH_MIB
# (size of each file, default 64), BENCH_DATA (keep the files there),
# BENCH_BUILD (default build-bench).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD:-$root/build-bench}
files=${BENCH_FILES:-8}
mib=${BENCH_MIB:-64}
if [ -n "${BENCH_DATA:-}" ]; then
    data=$BENCH_DATA
    mkdir -p "$data"
else
    data=$(mktemp -d)
    trap 'rm -rf "$data"' EXIT
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWENDRAKE_TESTS=OFF >/dev/null
ninja -C "$build" bench/szdd_bench >/dev/null

# One file per kind in turn: text, random, mixed, binary.
make_file() {  # make_file INDEX
    python3 - "$data/data$1.bin" "$1" "$mib" <<'PY'
import os, random, sys
path, index, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(index)
words = [b"update", b"file", b"copy", b"the", b"of", b"windows", b"terminal", b"package",
         b"SEG_TERM.INI", b"\r\n", b"path=", b"C:\\APP\\TERM", b"version", b"[Terminal]"]
def text(n):
    out = bytearray()
    while len(out) < n:
        out += r.choice(words) + b" "
    return bytes(out[:n])
def binary(n):
    out = bytearray()
    while len(out) < n:
        out += r.choice([bytes(r.randrange(4, 40)), r.randbytes(r.randrange(2, 24)),
                         (r.randrange(1 << 32)).to_bytes(4, "little") * r.randrange(1, 6)])
    return bytes(out[:n])
kind = index % 4
block = 1 << 20
with open(path, "wb") as f:
    for _ in range(mib):
        if kind == 0:
            f.write(text(block))
        elif kind == 1:
            f.write(r.randbytes(block))
        elif kind == 2:
            f.write(b"".join(text(65536) if i % 2 else r.randbytes(65536) for i in range(16)))
        else:
            f.write(binary(block))
PY
    mscompress "$data/data$1.bin" >/dev/null
}
export -f make_file
export data mib
missing=()
for ((i = 0; i < files; i++)); do [ -f "$data/data$i.bin_" ] || missing+=("$i"); done
if [ ${#missing[@]} -gt 0 ]; then
    echo "making ${#missing[@]} file(s) of $mib MiB with mscompress..." >&2
    printf '%s\n' "${missing[@]}" | xargs -P "$(nproc)" -I{} bash -c 'make_file {}'
fi

szdd=()
for ((i = 0; i < files; i++)); do szdd+=("$data/data$i.bin_"); done
"$build/bench/szdd_bench" --benchmark_min_time=1 "${szdd[@]}"

# msexpand makes a system call per byte: time it on the first 2 MiB of
# each file (a cut stream still expands, up to the cut).
echo
echo "msexpand, first 2 MiB of each file, stdin to a pipe:"
for file in "${szdd[@]}"; do
    start=$(date +%s.%N)
    size=$(head -c $((2 << 20)) "$file" | msexpand 2>/dev/null | wc -c)
    end=$(date +%s.%N)
    echo "$(basename "$file") $(echo "$size / ($end - $start) / 1000000" | bc -l | xargs printf '%.1f') MB/s"
done
