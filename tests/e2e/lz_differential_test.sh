#!/usr/bin/env bash
# The LZ functions on one corpus, three ways: the native backend, the Win32
# backend under Wine, and LZ32 itself under Wine (lz_probe --real). Copies
# take the engine's way: a staged target with its read-only second chance,
# the copy, the commit, and on POSIX copies made ahead on a helper thread.
# The two backends must agree on every case but for the few each platform
# does by design; they agree with LZ32 except on the mended cases listed
# below, each checked on its own. LZCopy's output is also compared with
# msexpand for every valid mode-A stream that expands whole.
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
write("out/replace.out", b"old content\r\n")
write("out/ahead_replace.out", b"old content\r\n")
write("out/ahead_ro.out", b"read-only, keep\r\n")
write("out/fails_existing.out", b"old content\r\n")
write("same/self.txt", text24)
write("attr/ro_src.txt", text24)
for d in ("tdir", "tdir2", "tdir3"):
    os.makedirs(os.path.join(root, "out", d))
os.rmdir(os.path.join(root, "tmp"))

lines, mx = [], []
def case(*fields):
    lines.append("\t".join(fields))
for d in ("plain", "ms", "hand"):
    for name in sorted(os.listdir(os.path.join(root, d))):
        cid = d + "." + name
        case("open", "read." + cid, d + "\\" + name, "read")
        case("copy", "copy." + cid, d + "\\" + name, "out\\" + cid + ".out")
        if d == "ms":
            case("ahead", "ahead." + cid, d + "\\" + name, "out\\ahead." + cid + ".out")
        # A copy that fails lands nothing: only the streams that expand whole.
        if d == "ms" or (d == "hand" and not name.startswith(("mode_", "short13", "magic8", "badmagic", "kwaj",
                                                               "trunc_", "len_longer", "len_huge", "hdronly_len10"))):
            mx.append(cid + "\t" + d + "/" + name + "\tout/" + cid + ".out")
        if d == "ms":
            mx.append("ahead." + cid + "\t" + d + "/" + name + "\tout/ahead." + cid + ".out")
for cid, path in [("missing", "nope.txt"), ("missing_dir", "nodir\\nope.tx_"), ("directory", "adir"),
                  ("fb1", "fb\\fb1.txt"), ("fb2", "fb\\fb2.t"), ("fb3", "fb\\fb3"), ("fb4_both", "fb\\fb4.txt"),
                  ("fb5_only_txt_", "fb\\fb5.txt")]:
    case("open", "read." + cid, path, "read")
case("copy", "copy.fb1", "fb\\fb1.txt", "out\\fb1.out")
case("copy", "copy.missing_src", "nope.txt", "out\\missing.out")
case("copy", "copy.directory_src", "adir", "out\\dirsrc.out")
# Staged opens closed without a commit leave the target as it was.
for cid, path in [("new", "out\\new.out"), ("existing", "out\\exist.out"), ("readonly", "out\\ro.out"),
                  ("missing_dir", "out\\nodir\\x.out"), ("directory", "out\\tdir")]:
    case("open", "stage." + cid, path, "stage")
# The targets of a copy, on the engine's own thread (copy) and made ahead
# (ahead), each way with targets of its own.
for kind, replaced, read_only, directory in [("copy", "replace", "ro_dst", "tdir2"),
                                             ("ahead", "ahead_replace", "ahead_ro", "tdir3")]:
    for cid, source, target in [
            ("dst_replace", "ms\\text24.txt_", "out\\" + replaced + ".out"),
            ("dst_readonly", "ms\\text24.txt_", "out\\" + read_only + ".out"),
            ("dst_missing_dir", "ms\\text24.txt_", "out\\nodir\\x.out"),
            ("dst_directory", "ms\\text24.txt_", "out\\" + directory),
            ("src_readonly", "attr\\ro_src.txt", "out\\" + kind + ".ro_src.out"),
            ("full_compressed", "ms\\huge.bin_", "@FULL"),
            ("full_plain", "plain\\huge.bin", "@FULL"),
            ("null_compressed", "ms\\huge.bin_", "@NULL")]:
        case(kind, kind + "." + cid, source, target)
    case(kind, kind + ".commit_fails", "ms\\text24.txt_", "out\\" + kind + ".fails.out", "dir-before-commit")
case("copy", "copy.commit_fails_existing", "plain\\lorem.txt", "out\\fails_existing.out", "dir-before-commit")
case("copy", "copy.same_file", "same\\self.txt", "same\\self.txt")
for name in sorted(names) + ["plain.tx_", "modeB.tx_", "short.tx_", "missing.tx_", "adir_", "dotend."]:
    case("name", "name." + name, "en\\" + name.replace("/", "\\"))
for name in ["lowuc.tx_", "UPDIR/123.45_", "dot.dir/noext_"]:
    case("name", "name.slashes." + name, "en/" + name)
with open(cases_path, "w") as f:
    f.write("\n".join(lines) + "\n")
with open(msexpand_path, "w") as f:
    f.write("\n".join(mx) + "\n")
EOF
chmod a-w "$work/corpus/out/ro.out" "$work/corpus/out/ro_dst.out" "$work/corpus/out/ahead_ro.out" \
    "$work/corpus/attr/ro_src.txt"

# ---- the three runs, each on a copy of its own --------------------------------
# Wine runs as an ordinary user (uid 65534 where we are root), which
# read-only files refuse; so does the native probe.
as_runner=()
if [ "$(id -u)" = 0 ]; then as_runner=(setpriv --reuid=65534 --regid=65534 --clear-groups); fi
run() {  # run NAME COMMAND...
    local dir=$work/$1
    shift
    cp -a "$work/corpus" "$dir"
    cp "$work/cases.txt" "$dir/cases.txt"
    if [ "$(id -u)" = 0 ]; then chown -R 65534:65534 "$dir"; fi
    (cd "$dir" && "$@" cases.txt) >"$dir.txt"
}
run native "${as_runner[@]}" "$native_probe"
if [ "$(id -u)" = 0 ]; then run native_root "$native_probe"; fi
run ours "$WENDRAKE_WINE" "$windows_probe"
run real "$WENDRAKE_WINE" "$windows_probe" --real

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cases=$(grep -c . "$work/cases.txt")
for name in native ours real; do
    [ "$(wc -l <"$work/$name.txt")" -eq "$cases" ] || fail "$name probe printed $(wc -l <"$work/$name.txt") lines for $cases cases"
done

# ---- native == Win32 backend, but for what each platform does by design ------------
# The Win32 backend makes no copies ahead, so "ahead=" (whether a copy was
# made ahead) is checked apart, below; the rest of each line must agree.
# ID -> reason | what native prints (regex) | what the Win32 backend prints (regex)
declare -A platform=(
    [copy.src_readonly]="a new file gets its source's permission bits on POSIX, as cp gives them; Windows makes it writable, as LZ32 does|ro=yes$|ro=no$"
    [ahead.src_readonly]="a new file gets its source's permission bits on POSIX, as cp gives them; Windows makes it writable, as LZ32 does|ro=yes$|ro=no$"
    [ahead.commit_fails]="a copy made ahead whose target became a directory is not committed, and the engine's own copy refuses the directory; Windows makes none ahead and its commit is refused|^ahead=refused-at-commit src=ok dst=err\(-1\) .* dst2=err\(-1\) nerr=5 target=dir$|^ahead=refused src=ok dst=ok .* commit=refused target=dir$"
)
without_ahead() { sed -E 's/ ahead=[a-z-]+//' "$1"; }
platform_ids=$(printf '%s\n' "${!platform[@]}")
without_platform() { ID_LIST=$platform_ids awk 'BEGIN { n = split(ENVIRON["ID_LIST"], ids, "\n"); for (i = 1; i <= n; i++) skip[ids[i]] = 1 } !($1 in skip)' "$1"; }
if ! diff -u <(without_ahead "$work/ours.txt" | without_platform /dev/stdin) \
    <(without_ahead "$work/native.txt" | without_platform /dev/stdin) >"$work/backends.diff"; then
    fail "the backends differ (- Win32 backend, + native):"
    cat "$work/backends.diff"
fi
# Root passes every permission check, but a read-only target is read-only
# for root too, as on Windows: the run as root prints the same.
if [ "$(id -u)" = 0 ] && ! diff -u "$work/native.txt" "$work/native_root.txt" >"$work/root.diff"; then
    fail "the native backend differs as root (- ordinary user, + root):"
    cat "$work/root.diff"
fi
line_of() { ID=$2 awk '$1 == ENVIRON["ID"] { sub(/^[^ ]* /, ""); print; exit }' "$1"; }
for id in "${!platform[@]}"; do
    IFS='|' read -r reason native_re windows_re <<<"${platform[$id]}"
    native_line=$(line_of "$work/native.txt" "$id")
    windows_line=$(line_of "$work/ours.txt" "$id")
    [[ "$native_line" =~ $native_re ]] || fail "$id ($reason): native printed '$native_line', expected /$native_re/"
    [[ "$windows_line" =~ $windows_re ]] || fail "$id ($reason): Win32 backend printed '$windows_line', expected /$windows_re/"
done

# Copies made ahead (POSIX only): made for a target to stage, never for a
# device (written as it is, in its turn) nor for a target the staged open
# refuses; one whose target changed before its commit is not committed.
ahead_expected() {
    case $1 in
    ahead.ms.* | ahead.dst_replace | ahead.src_readonly) echo made ;;
    ahead.commit_fails) echo refused-at-commit ;;
    *) echo refused ;;
    esac
}
while read -r id made _; do
    [ "$made" = "ahead=$(ahead_expected "$id")" ] || fail "$id: native $made, expected ahead=$(ahead_expected "$id")"
done < <(grep '^ahead\.' "$work/native.txt")
if grep '^ahead\.' "$work/ours.txt" | grep -v '^[^ ]* ahead=refused ' >"$work/windows_ahead.txt"; then
    fail "the Win32 backend made copies ahead:"
    cat "$work/windows_ahead.txt"
fi

# ---- our backends == LZ32, except the mended cases ------------------------------
# ID -> reason | what ours prints (regex) | what LZ32 prints (regex). LZ32
# stages nothing: it creates or empties its target as it opens it, and a
# copy that fails leaves what it wrote; a staged target is untouched until
# its commit, and one whose copy fails is never put in place.
declare -A mended=(
    [copy.hand.mode_B.tx_]="unknown mode: LZ32 writes nothing and succeeds|ret=-8 target=absent$|ret=0 commit=ok len=0 "
    [copy.hand.mode_0.tx_]="unknown mode: LZ32 writes nothing and succeeds|ret=-8 target=absent$|ret=0 commit=ok len=0 "
    [copy.hand.mode_a_lower.tx_]="unknown mode: LZ32 writes nothing and succeeds|ret=-8 target=absent$|ret=0 commit=ok len=0 "
    [copy.hand.trunc_in_literals.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 target=absent$|ret=3 commit=ok len=3 "
    [copy.hand.trunc_in_match.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 target=absent$|ret=1 commit=ok len=1 "
    [copy.hand.trunc_mscompress.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 target=absent$|ret=[0-9]+ commit=ok len=[0-9]+ "
    [copy.hand.len_longer.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 target=absent$|ret=10 commit=ok len=10 "
    [copy.hand.len_huge.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 target=absent$|ret=10 commit=ok len=10 "
    [copy.hand.hdronly_len10.tx_]="stream shorter than its length: LZ32 succeeds short|ret=-3 target=absent$|ret=0 commit=ok len=0 "
    [stage.new]="a staged open leaves the target alone until its commit; LZ32 creates it at once|open=ok path=\"new.out\" after=absent$|open=ok path=\"new.out\" after=size:0$"
    [stage.existing]="a staged open leaves the target alone until its commit; LZ32 empties it at once|open=ok path=\"exist.out\" after=size:13$|open=ok path=\"exist.out\" after=size:0$"
    [stage.readonly]="read-only target: LZ32 creates and opens the twin ro.ou_|open=err\(-1\) nerr=5 path=\"ro.out\" after=size:17$|open=ok path=\"ro.ou_\" after=size:17 left=\"ro.ou_\"$"
    [stage.directory]="directory target: LZ32 creates and opens the twin tdir._|open=err\(-1\) nerr=5 path=\"tdir\" after=dir$|open=ok path=\"tdir._\" after=dir left=\"tdir._\"$"
    [stage.missing_dir]="no twin is tried for a target, so the path is the one given|open=err\(-1\) nerr=3 path=\"x.out\" after=absent$|open=err\(-1\) nerr=3 path=\"x.ou_\" after=absent$"
    [copy.same_file]="a target that is its source is left alone; LZ32 empties it|^src=ok same$| ret=0 commit=ok len=0 "
)
for targets in "copy ro_dst tdir2" "ahead ahead_ro tdir3"; do
    read -r kind ro dir <<<"$targets"
    refused_first="src=ok dst=err\(-1\)"
    [ "$kind" = copy ] || refused_first="ahead=refused $refused_first"
    mended[$kind.dst_readonly]="read-only target: opened on the second chance; LZ32 writes into the twin $ro.ou_|^$refused_first dstpath=\"$ro.out\" nerr=5 chmod=0 dst2=ok ret=24 commit=ok len=24 .* ro=no$|dst=ok dstpath=\"$ro.ou_\" ret=24 commit=ok len=17 .* ro=yes left=\"$ro.ou_\"$"
    mended[$kind.dst_missing_dir]="no twin is tried for a target, so the path is the one given|^$refused_first dstpath=\"x.out\" nerr=3 chmod=-1 target=absent$|dst=err\(-1\) dstpath=\"x.ou_\" nerr=3 chmod=-1 target=absent$"
    mended[$kind.dst_directory]="directory target: refused twice; LZ32 writes the twin $dir._|^$refused_first dstpath=\"$dir\" nerr=5 chmod=0 dst2=err\(-1\) nerr=5 target=dir$|dst=ok dstpath=\"$dir._\" ret=24 commit=ok target=dir left=\"$dir._\"$"
done
# No LZ32 twin: it writes in place and has nothing to commit. Compared
# between the backends only.
declare -A no_twin=(
    [copy.commit_fails]="^src=ok dst=ok dstpath=\"copy.fails.out\" ret=24 commit=refused target=dir$"
    [copy.commit_fails_existing]="^src=ok dst=ok dstpath=\"fails_existing.out\" ret=3360 commit=refused target=dir$"
    [ahead.commit_fails]="^ahead=refused src=ok dst=ok dstpath=\"ahead.fails.out\" ret=24 commit=refused target=dir$"
)
declare -A seen=()
while read -r id rest; do
    real_line=$(line_of "$work/real.txt" "$id")
    if [ -n "${no_twin[$id]+x}" ]; then
        seen[$id]=1
        [[ "$rest" =~ ${no_twin[$id]} ]] || fail "$id: Win32 backend printed '$rest', expected /${no_twin[$id]}/"
    elif [ -n "${mended[$id]+x}" ]; then
        seen[$id]=1
        IFS='|' read -r reason ours_re real_re <<<"${mended[$id]}"
        [[ "$rest" =~ $ours_re ]] || fail "$id ($reason): ours printed '$rest', expected /$ours_re/"
        [[ "$real_line" =~ $real_re ]] || fail "$id ($reason): LZ32 printed '$real_line', expected /$real_re/"
    elif [ "$rest" != "$real_line" ]; then
        fail "$id: ours '$rest', LZ32 '$real_line'"
    fi
done <"$work/ours.txt"
for id in "${!mended[@]}" "${!no_twin[@]}"; do [ -n "${seen[$id]+x}" ] || fail "mended case $id did not run"; done

# ---- nothing left beside the targets by our backends --------------------------------
for name in native ours; do
    for twin in out/ro.ou_ out/ro_dst.ou_ out/ahead_ro.ou_ out/tdir._ out/tdir2._ out/tdir3._ out/nodir; do
        [ ! -e "$work/$name/$twin" ] || fail "$name backend created $twin"
    done
    left=$(find "$work/$name" -name "$(printf '.wdk~*')" | head -5)
    [ -z "$left" ] || fail "$name backend left staged files: $left"
    cmp -s "$work/$name/out/ro.out" "$work/corpus/out/ro.out" || fail "$name backend changed the read-only ro.out"
    cmp -s "$work/$name/out/exist.out" "$work/corpus/out/exist.out" || fail "$name backend changed exist.out, never committed"
done
[ -e "$work/real/out/ro.ou_" ] || fail "LZ32 no longer creates ro.ou_: re-check the mended cases"

# ---- LZCopy's bytes == msexpand's, for every valid mode-A stream --------------------
compared=0
while IFS=$'\t' read -r id source output; do
    msexpand <"$work/corpus/$source" >"$work/msexpand.out" 2>/dev/null || fail "msexpand failed on $source"
    cmp -s "$work/msexpand.out" "$work/native/$output" || fail "$id: native LZCopy output differs from msexpand"
    compared=$((compared + 1))
done <"$work/msexpand.list"

echo "$cases cases; backends equal but for ${#platform[@]} by design; LZ32 equal but for ${#mended[@]} mended cases and ${#no_twin[@]} without a twin; $compared outputs equal to msexpand"
if [ "$failures" -ne 0 ]; then
    echo "FAIL: $failures check(s) failed"
    exit 1
fi
echo PASS
