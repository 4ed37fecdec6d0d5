#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) and runs each for
# FUZZ_SECONDS (default 60). Needs clang and, for LeakSanitizer, Debian's
# libclang-rt-14-dev. Corpora are kept in fuzz/corpus/ (not committed).
#
# usage: fuzz/run.sh [TARGET...]   targets: szdd profile (default both)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
mkdir -p "$out"
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -I"$root")
posix="$root/platform/posix"
formats="$root/platform/formats"

build() {
    case $1 in
    szdd) clang++ "${flags[@]}" "$here/szdd_fuzz.cpp" "$formats/szdd.cpp" -o "$out/szdd_fuzz" ;;
    profile)
        clang++ "${flags[@]}" "$here/profile_fuzz.cpp" "$posix/profile_posix.cpp" "$formats/profile_file.cpp" \
            "$formats/profile_encoding.cpp" "$posix/native_path.cpp" "$posix/windows_dirs_posix.cpp" \
            "$posix/files_posix.cpp" "$posix/calls/system_calls.cpp" -o "$out/profile_fuzz"
        ;;
    *) echo "unknown target $1" >&2; exit 2 ;;
    esac
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(szdd profile)
for name in "${targets[@]}"; do
    build "$name"
    mkdir -p "$here/corpus/$name"
    "$out/${name}_fuzz" -max_total_time="$seconds" -max_len=4096 "$here/corpus/$name"
done
