#!/usr/bin/env bash
# Time and peak memory of a run whose profile files are large, in two
# shapes: many lines (a 16 MiB rvasync.ini whose package section comes
# last, and an installed SEG_TERM.INI of 16 MiB that the merge reads and
# rewrites), and one line (each file's first real section holding, after
# its header, one line of 15 MiB that every lookup and edit there scans). Memory must stay near the program's own, whatever the files'
# sizes and their lines' lengths.
#
# usage: bench/profile_memory.sh   environment: BENCH_PROFILE_MIB (default
# 16), BENCH_BUILD (default build-bench)
set -euo pipefail

source "$(dirname "$0")/lib.sh"
mib=${BENCH_PROFILE_MIB:-16}

mkdir -p "$work/update" "$work/app/SYSTEM" "$work/app/CODE" "$work/windows/system32" "$work/pkg"
# padded FILE MiB SHAPE TAIL: TAIL with padding just under the size asked
# for. SHAPE "lines": sections of 100 keys each before it; "line": one
# entry one MiB short of the size after TAIL's first line.
padded() {
    python3 - "$@" <<'PY'
import sys
path, mib, shape, tail = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4].encode().decode("unicode_escape")
limit = (mib << 20) - len(tail) - 4096
with open(path, "w", newline="") as out:
    if shape == "line":
        header, rest = tail.split("\r\n", 1)
        out.write(header + "\r\npad=" + "x" * (limit - (1 << 20)) + "\r\n" + rest)
    else:
        written, n = 0, 0
        while written < limit:
            block = "[Pad%d]\r\n" % n + "".join("key%03d=value %d of padding section %d\r\n" % (k, k, n) for k in range(100))
            out.write(block)
            written += len(block)
            n += 1
        out.write(tail)
PY
}
printf '[Terminator1]\r\nPIPE=7C\r\n[Terminator2]\r\nPIPE=7C 7C\r\n[Terminator3]\r\nPIPE=7C 0D 0A\r\n' \
    >"$work/update/SEG_TERM.INI"

for shape in lines line; do
    padded "$work/windows/rvasync.ini" "$mib" "$shape" \
        "[kestrune]\r\nSYSTEM=$work/pkg\r\ntask=$work/app/task\r\nscript=$work/app/script\r\nsettings=$work/app/settings\r\n"
    padded "$work/app/SYSTEM/SEG_TERM.INI" "$mib" "$shape" \
        "[Terminator1]\r\nTAB=09\r\n[Terminator2]\r\nTAB=09 09\r\n[Terminator3]\r\nTAB=09 0D 0A\r\n"
    before=$(stat -c %s "$work/app/SYSTEM/SEG_TERM.INI")
    out=$( { /usr/bin/env time -f '%e %M' env WENDRAKE_WINDOWS_DIR="$work/windows" \
        WENDRAKE_WINDOWS_SYSTEM_DIR="$work/windows/system32" \
        "$build/wendrake" /SOURCE "$work/update" /SYSTEM "$work/app"; } 2>&1 | tail -n1)
    after=$(stat -c %s "$work/app/SYSTEM/SEG_TERM.INI")
    grep -q '^PIPE=7C 0D 0A' <(tr -d '\r' <"$work/app/SYSTEM/SEG_TERM.INI") || { echo "merge did not happen" >&2; exit 1; }
    printf 'profiles of %d MiB, %-5s: %6.2f s  peak memory %6d KiB  (SEG_TERM.INI %d -> %d bytes)\n' \
        "$mib" "$shape" ${out% *} ${out#* } "$before" "$after"
done
