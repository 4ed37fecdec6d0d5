#!/usr/bin/env bash
# The LZ functions on one corpus, three ways: the native backend, the Win32
# backend under Wine, and LZ32 itself under Wine (lz_probe --real). The two
# backends must agree on every case; they agree with LZ32 except on the
# mended cases listed below, each checked on its own. LZCopy's output is
# also compared with msexpand for every valid mode-A stream.
#
# environment: WENDRAKE_TOOLS (the native tools), WENDRAKE_WINE,
# WENDRAKE_WINDOWS_TOOLS (the Windows build's tests/ folder).
set -euo pipefail
source "$(dirname "$0")/checks.sh"
native_only

native_probe=$WENDRAKE_TOOLS/lz_probe
windows_tools=${WENDRAKE_WINDOWS_TOOLS:?}
windows_probe=$windows_tools/lz_probe.exe
[ -f "$windows_probe" ] || skip "no Windows build of lz_probe in $windows_tools (set WENDRAKE_WINDOWS_BUILD)"
for tool in mscompress msexpand python3; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
chmod 755 "$work"

# ---- corpus and cases -------------------------------------------------------
python3 - "$work/corpus" "$work/cases.txt" "$work/msexpand.list" <<'EOF'
import os, subprocess, sys

root, cases_path, msexpand_path = sys.argv[1:4]
MAGIC = b"SZDD\x88\xf0\x27\x33"

def header(length, last=0, mode=b"A"):
    return MAGIC + mode + bytes([last]) + length.to_bytes(4, "little")

def literals(data):
    out = bytearray()
    for i in range(0, len(data), 8):
        chunk = data[i:i + 8]
        out.append((1 << len(chunk)) - 1)
        out += chunk
    return bytes(out)

def match(pos, length):
    return bytes([pos & 0xFF, ((pos >> 4) & 0xF0) | (length - 3)])

def write(rel, data):
    path = os.path.join(root, *rel.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

def mixed(n, seed):
    x, out = seed, bytearray()
    while len(out) < n:
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        r = x >> 16
        out += b"copy the files of the update " if r % 3 == 0 else bytes([r & 0xFF])
    return bytes(out[:n])

def mscompress(data, rel):
    write("tmp/in.bin", data)
    tmp = os.path.join(root, "tmp", "in.bin")
    subprocess.run(["mscompress", tmp], check=True, stdout=subprocess.DEVNULL)
    with open(tmp + "_", "rb") as f:
        packed = f.read()
    os.remove(tmp)
    os.remove(tmp + "_")
    write(rel, packed)
    return packed

def ends_inside_match(stream):
    i = 0
    while i < len(stream):
        flags, i = stream[i], i + 1
        for bit in range(8):
            if i >= len(stream):
                break
            if not flags >> bit & 1 and i + 1 == len(stream):
                return True
            i += 1 if flags >> bit & 1 else 2
    return False

def cut(packed, n):
    """The first n bytes or fewer, not ending inside a match (msexpand writes junk there)."""
    while ends_inside_match(packed[14:n]):
        n -= 1
    return packed[:n]

text24 = b"hello hello hello world\n"
sources = {"text24.txt": text24, "lorem.txt": b"Lorem ipsum dolor sit amet. " * 120,
           "allbytes.bin": bytes(range(256)) * 20, "big.bin": mixed(70000, 7),
           "huge.bin": mixed(300000, 9), "sixteen.bin": b"ABCDEFGHIJKLMNOP", "zero.bin": b""}
ms = {}
for name, data in sources.items():
    write("plain/" + name, data)
    if data:
        ms[name] = mscompress(data, "ms/" + name + "_")

hand = {
    "literal.tx_": header(10) + literals(b"ABCDEFGHIJ"),
    "winref_start.tx_": header(18) + b"\x00" + match(0, 18),
    "winref_self.tx_": header(5) + b"\x00" + match(0xFF0, 5),
    "overlap.tx_": header(12) + b"\x03ab" + match(0xFF0, 10),
    "len_shorter.tx_": header(10) + literals(b"0123456789ABCDEFGHIJ"),
    "len_longer.tx_": header(20) + literals(b"0123456789"),
    "len_huge.tx_": header(0xFFFFFFFF) + literals(b"0123456789"),
    "trunc_in_literals.tx_": header(8) + b"\xffABC",
    "trunc_in_match.tx_": header(10) + b"\x01A" + b"\xf0",
    "trunc_mscompress.tx_": cut(ms["lorem.txt"], 200),
    "mode_B.tx_": header(10, mode=b"B") + literals(b"ABCDEFGHIJ"),
    "mode_0.tx_": header(10, mode=b"\x00") + literals(b"ABCDEFGHIJ"),
    "mode_a_lower.tx_": header(10, mode=b"a") + literals(b"ABCDEFGHIJ"),
    "hdronly_len0.tx_": header(0),
    "hdronly_len10.tx_": header(10),
    "short13.tx_": header(10)[:13],
    "magic8.tx_": MAGIC,
    "badmagic.tx_": b"SZDD\x88\xf0\x27\x34A\x00\x0a\x00\x00\x00" + literals(b"ABCDEFGHIJ"),
    "kwaj.tx_": b"KWAJ\x88\xf0\x27\xd1\x00\x00\x12\x00\x00\x00ABCD",
    "lastchar_t.tx_": header(24, ord("t")) + ms["text24.txt"][14:],
}
for name, data in hand.items():
    write("hand/" + name, data)
os.makedirs(os.path.join(root, "adir"))

body = ms["text24.txt"][14:]
names = {"UPLC.TX_": "t", "lowuc.tx_": "T", "Mixed.Tx_": "T", "MixUp.tX_": "t", "zero.tx_": 0,
         "ZERO2.TX_": 0, "noext_": "t", "nounder.txt": "q", "multi.dot.tx_": "x", "mid_.dat": "x",
         "x._": "y", "x2.t_": "x", "x3.TT_": "x", "123.45_": "T", "bs.tx_": "\\", "sl.tx_": "/",
         "co.tx_": ":", "ctl.tx_": 1, "sp.tx_": " ", "dig.tx_": "9", "hi.tx_": 0xE9, "hiup.TX_": 0xE9,
         "hicap.tx_": 0xC9, "dotend": "z", "UPDIR/123.45_": "T", "UPDIR/lower.tx_": "T",
         "dot.dir/noext_": "t"}
for name, last in names.items():
    write("en/" + name, header(24, ord(last) if isinstance(last, str) else last) + body)
# Win32 drops a name's trailing dots; give POSIX the same file.
write("en/dotend.", header(24, ord("z")) + body)
write("en/plain.tx_", text24)
write("en/modeB.tx_", header(10, ord("t"), b"B") + literals(b"ABCDEFGHIJ"))
write("en/short.tx_", header(10, ord("t"))[:13])
os.makedirs(os.path.join(root, "en", "adir_"))

write("fb/fb1.tx_", ms["text24.txt"])
write("fb/fb2.t_", ms["text24.txt"])
write("fb/fb3._", ms["text24.txt"])
write("fb/fb4.tx_", ms["text24.txt"])
write("fb/fb4.txt", b"plain fb4\n")
write("fb/fb5.txt_", ms["text24.txt"])
write("out/exist.out", b"old content\r\n")
write("out/ro.out", b"read-only, keep\r\n")
write("out/ro_dst.out", b"read-only, keep\r\n")
os.makedirs(os.path.join(root, "out", "tdir"))
os.rmdir(os.path.join(root, "tmp"))

lines, mx = [], []
def case(*fields):
    lines.append("\t".join(fields))
for d in ("plain", "ms", "hand"):
    for name in sorted(os.listdir(os.path.join(root, d))):
        cid = d + "." + name
        case("open", "read." + cid, d + "\\" + name, "read")
        case("copy", "copy." + cid, d + "\\" + name, "out\\" + cid + ".out")
        if d == "ms" or (d == "hand" and not name.startswith(("mode_", "short13", "magic8", "badmagic", "kwaj",
                                                               "trunc_in_match"))):
            mx.append(cid + "\t" + d + "/" + name + "\tout/" + cid + ".out")
for cid, path in [("missing", "nope.txt"), ("missing_dir", "nodir\\nope.tx_"), ("directory", "adir"),
                  ("fb1", "fb\\fb1.txt"), ("fb2", "fb\\fb2.t"), ("fb3", "fb\\fb3"), ("fb4_both", "fb\\fb4.txt"),
                  ("fb5_only_txt_", "fb\\fb5.txt")]:
    case("open", "read." + cid, path, "read")
case("copy", "copy.fb1", "fb\\fb1.txt", "out\\fb1.out")
case("copy", "copy.missing_src", "nope.txt", "out\\missing.out")
case("copy", "copy.directory_src", "adir", "out\\dirsrc.out")
for cid, path in [("new", "out\\new.out"), ("existing", "out\\exist.out"), ("readonly", "out\\ro.out"),
                  ("missing_dir", "out\\nodir\\x.out"), ("directory", "out\\tdir")]:
    case("open", "create." + cid, path, "create")
case("copy", "copy.dst_readonly", "ms\\text24.txt_", "out\\ro_dst.out")
case("copy", "copy.dst_missing_dir", "ms\\text24.txt_", "out\\nodir\\x.out")
case("copy", "copy.full_compressed", "ms\\huge.bin_", "@FULL")
case("copy", "copy.full_plain", "plain\\huge.bin", "@FULL")
for name in sorted(names) + ["plain.tx_", "modeB.tx_", "short.tx_", "missing.tx_", "adir_", "dotend."]:
    case("name", "name." + name, "en\\" + name.replace("/", "\\"))
for name in ["lowuc.tx_", "UPDIR/123.45_", "dot.dir/noext_"]:
    case("name", "name.slashes." + name, "en/" + name)
with open(cases_path, "w") as f:
    f.write("\n".join(lines) + "\n")
with open(msexpand_path, "w") as f:
    f.write("\n".join(mx) + "\n")
EOF
chmod a-w "$work/corpus/out/ro.out" "$work/corpus/out/ro_dst.out"

# ---- the three runs, each on a copy of its own --------------------------------
run() {  # run NAME COMMAND...
    local dir=$work/$1
    shift
    cp -a "$work/corpus" "$dir"
    cp "$work/cases.txt" "$dir/cases.txt"
    if [ "$(id -u)" = 0 ]; then chown -R 65534:65534 "$dir"; fi
    (cd "$dir" && "$@" cases.txt) >"$dir.txt"
}
run native "$native_probe"
run ours "$WENDRAKE_WINE" "$windows_probe"
run real "$WENDRAKE_WINE" "$windows_probe" --real

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cases=$(grep -c . "$work/cases.txt")
for name in native ours real; do
    [ "$(wc -l <"$work/$name.txt")" -eq "$cases" ] || fail "$name probe printed $(wc -l <"$work/$name.txt") lines for $cases cases"
done

# ---- native == Win32 backend, everywhere ---------------------------------------
if ! diff -u "$work/ours.txt" "$work/native.txt" >"$work/backends.diff"; then
    fail "the backends differ (- Win32 backend, + native):"
    cat "$work/backends.diff"
fi

# ---- our backends == LZ32, except the mended cases ------------------------------
# ID -> reason | what ours prints (regex) | what LZ32 prints (regex)
declare -A mended=(
    [copy.hand.mode_B.tx_]="unknown mode: LZ32 writes nothing and succeeds|ret=-8 len=0 |ret=0 len=0 "
    [copy.hand.mode_0.tx_]="unknown mode: LZ32 writes nothing and succeeds|ret=-8 len=0 |ret=0 len=0 "
    [copy.hand.mode_a_lower.tx_]="unknown mode: LZ32 writes nothing and succeeds|ret=-8 len=0 |ret=0 len=0 "
    [copy.hand.trunc_in_literals.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 len=3 |ret=3 len=3 "
    [copy.hand.trunc_in_match.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 len=1 |ret=1 len=1 "
    [copy.hand.trunc_mscompress.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 len=|ret=[0-9]+ len="
    [copy.hand.len_longer.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 len=10 |ret=10 len=10 "
    [copy.hand.len_huge.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 len=10 |ret=10 len=10 "
    [copy.hand.hdronly_len10.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 len=0 |ret=0 len=0 "
    [create.readonly]="read-only target: LZ32 creates and opens the twin ro.ou_|open=err\(-1\) nerr=5 path=\"ro.out\" after=size:17$|open=ok path=\"ro.ou_\""
    [create.directory]="directory target: LZ32 creates and opens the twin tdir._|open=err\(-1\) nerr=5 path=\"tdir\" after=dir$|open=ok path=\"tdir._\""
    [create.missing_dir]="no twin is tried for a target, so the path is the one given|open=err\(-1\) nerr=3 path=\"x.out\"|open=err\(-1\) nerr=3 path=\"x.ou_\""
    [copy.dst_readonly]="read-only target: LZ32 writes into the twin ro_dst.ou_|dst=err\(-1\) dstpath=\"ro_dst.out\" nerr=5$|dst=ok dstpath=\"ro_dst.ou_\".* len=17 "
    [copy.dst_missing_dir]="no twin is tried for a target, so the path is the one given|dst=err\(-1\) dstpath=\"x.out\" nerr=3$|dst=err\(-1\) dstpath=\"x.ou_\" nerr=3$"
)
declare -A seen=()
while read -r id rest; do
    real_line=$(ID=$id awk '$1 == ENVIRON["ID"] { sub(/^[^ ]* /, ""); print; exit }' "$work/real.txt")
    if [ -n "${mended[$id]+x}" ]; then
        seen[$id]=1
        IFS='|' read -r reason ours_re real_re <<<"${mended[$id]}"
        [[ "$rest" =~ $ours_re ]] || fail "$id ($reason): ours printed '$rest', expected /$ours_re/"
        [[ "$real_line" =~ $real_re ]] || fail "$id ($reason): LZ32 printed '$real_line', expected /$real_re/"
    elif [ "$rest" != "$real_line" ]; then
        fail "$id: ours '$rest', LZ32 '$real_line'"
    fi
done <"$work/ours.txt"
for id in "${!mended[@]}"; do [ -n "${seen[$id]+x}" ] || fail "mended case $id did not run"; done

# ---- no target twin was ever created by our backends -------------------------------
for name in native ours; do
    for twin in out/ro.ou_ out/ro_dst.ou_ out/tdir._ out/nodir; do
        [ ! -e "$work/$name/$twin" ] || fail "$name backend created $twin"
    done
    cmp -s "$work/$name/out/ro.out" "$work/corpus/out/ro.out" || fail "$name backend changed the read-only ro.out"
done
[ -e "$work/real/out/ro.ou_" ] || fail "LZ32 no longer creates ro.ou_: re-check the mended cases"

# ---- LZCopy's bytes == msexpand's, for every valid mode-A stream --------------------
compared=0
while IFS=$'\t' read -r id source output; do
    msexpand <"$work/corpus/$source" >"$work/msexpand.out" 2>/dev/null || fail "msexpand failed on $source"
    cmp -s "$work/msexpand.out" "$work/native/$output" || fail "$id: native LZCopy output differs from msexpand"
    compared=$((compared + 1))
done <"$work/msexpand.list"

echo "$cases cases; backends equal; LZ32 equal but for ${#mended[@]} mended cases; $compared outputs equal to msexpand"
if [ "$failures" -ne 0 ]; then
    echo "FAIL: $failures check(s) failed"
    exit 1
fi
echo PASS
