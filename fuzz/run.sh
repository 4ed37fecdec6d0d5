#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) from the program's own libraries and runs each
# for FUZZ_SECONDS (default 60) over its corpus: the seeds committed in
# fuzz/seeds/TARGET and what earlier runs found in fuzz/corpus/TARGET (not
# committed). A crash leaves its input in the build directory and fails.
#
# usage: fuzz/run.sh [TARGET...]   targets: szdd profile (default both)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_BUILD_JOBS:-$(nproc)}

CC=clang CXX=clang++ cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWENDRAKE_FUZZ=ON -DWENDRAKE_TESTS=OFF >/dev/null
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(szdd profile)
ninja -C "$out" -j"$jobs" "${targets[@]/%/_fuzz}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
for name in "${targets[@]}"; do
    mkdir -p "$here/corpus/$name" "$out/artifacts/$name"
    log=$out/$name.log
    echo "== $name: $seconds s =="
    if ! "$out/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$name/" "$here/corpus/$name" "$here/seeds/$name" >"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "FAIL: $name found a fault; its input is in $out/artifacts/$name/" >&2
        exit 1
    fi
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" || true
done
