#!/usr/bin/env bash
# The native program against what costs users installed files: a failed or
# killed copy, a full disk, the file size limit, planted links, special
# source files, link loops, closed standard descriptors and permissions.
# Each installed file must end as its old bytes or its new ones.
source "$(dirname "$0")/lib.sh"
native_only

# layout NAME: an empty update and installation below $scratch/NAME.
layout() {
    root=$scratch/$1
    mkdir -p "$root/update/Win/system" "$root/app/CODE" "$root/windows/system32"
}
# apply [PREFIX...]: the program on $root, its messages in $root.err.
apply() {
    status=0
    WENDRAKE_WINDOWS_DIR="$root/windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$root/windows/system32" \
        timeout 120 "$@" "$WENDRAKE_EXE" /SOURCE "$root/update" /SYSTEM "$root/app" 2>"$root.err" || status=$?
}
messages_are() { diff <(if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi) "$root.err"; }
no_temporary() { test -z "$(find "$root" -name '.wdk~*')"; }
hash() { sha256sum <"$1" | cut -d' ' -f1; }
# szdd OUT LAST-CHAR LENGTH < data: the data as an SZDD stream of literals
# whose header records LENGTH.
szdd() {
    python3 -c '
import sys
out, last, length = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = sys.stdin.buffer.read()
data += bytes(-len(data) % 8)
body = bytearray(len(data) // 8 * 9)
body[0::9] = b"\xff" * (len(data) // 8)
for k in range(8):
    body[k + 1::9] = data[k::8]
with open(out, "wb") as f:
    f.write(b"SZDD\x88\xf0\x27\x33A" + last.encode() + length.to_bytes(4, "little") + body)
' "$@"
}

# ---- a compressed file that holds less than its header says ---------------
layout short
echo "installed bytes" >"$root/windows/data.txt"
printf 'only this much' | szdd "$root/update/Win/data.tx_" t 100000
apply
check "short stream: the read failure is shown" messages_are "Wendrake: Could not read source file data.tx_"
check "short stream: the installed file is unchanged" grep -qx "installed bytes" "$root/windows/data.txt"
check "short stream: no temporary is left" no_temporary

# ---- the file size limit and a full disk: a write fails, the process goes on -----
# Each with a plain source, copied by the kernel, and a compressed one large
# enough that its expansion is written on a second thread.
# put_big KIND BYTES: the update's big.bin of that many random bytes.
put_big() {
    rm -f "$root/update/Win/big.bin" "$root/update/Win/big.bi_"
    if [ "$1" = plain ]; then
        head -c "$2" /dev/urandom >"$root/update/Win/big.bin"
    else
        head -c "$2" /dev/urandom | szdd "$root/update/Win/big.bi_" n "$2"
    fi
}
for kind in plain compressed; do
    layout "limit-$kind"
    head -c 300000 /dev/urandom >"$root/windows/big.bin"
    put_big "$kind" 2000000
    before=$(hash "$root/windows/big.bin")
    apply bash -c 'ulimit -f 500 && exec "$@"' limit
    check "file size limit, $kind: the process ends with 0, not by SIGXFSZ" test "$status" = 0
    check "file size limit, $kind: the write failure is shown" \
        messages_are "Wendrake: Could not write target file $root/windows\\big.bin"
    check "file size limit, $kind: the installed file is unchanged" test "$(hash "$root/windows/big.bin")" = "$before"
    check "file size limit, $kind: no temporary is left" no_temporary

    if [ "$(id -u)" = 0 ] && layout "full-$kind" && mount -t tmpfs -o size=1m wendrake-full "$root/windows" 2>/dev/null
    then
        head -c 400000 /dev/urandom >"$root/windows/big.bin"
        put_big "$kind" 2000000
        before=$(hash "$root/windows/big.bin")
        apply
        check "full disk, $kind: the write failure is shown" \
            messages_are "Wendrake: Could not write target file $root/windows\\big.bin"
        check "full disk, $kind: the installed file is unchanged" test "$(hash "$root/windows/big.bin")" = "$before"
        check "full disk, $kind: no temporary is left" no_temporary
        umount "$root/windows"
    else
        echo "skip: full disk, $kind (needs root to mount a small tmpfs)"
    fi
done

# A nearly full disk where files are replaced one at a time, each needing
# room for one more: copies made ahead must leave the room that the copy
# of each file in its turn has when made one file at a time.
if [ "$(id -u)" = 0 ] && layout nearly-full && mount -t tmpfs -o size=1m wendrake-full "$root/windows" 2>/dev/null
then
    for i in 1 2 3 4 5 6 7 8; do head -c 100000 /dev/urandom >"$root/update/Win/f$i.bin"; done
    for threads in 0 4 4 4 4 4; do
        for i in 1 2 3 4 5 6 7 8; do head -c 100000 /dev/urandom >"$root/windows/f$i.bin"; done
        apply env WENDRAKE_COPY_THREADS=$threads
        check "nearly full disk, $threads helpers: nothing is shown" messages_are
        check "nearly full disk, $threads helpers: every file is replaced" \
            diff -r -x system32 "$root/update/Win" "$root/windows"
    done
    check "nearly full disk: no temporary is left" no_temporary
    umount "$root/windows"
else
    echo "skip: nearly full disk (needs root to mount a small tmpfs)"
fi
# The same for open files: under a limit that a copy one file at a time
# keeps well within, copies made ahead must not take the descriptors that
# the update's own thread needs (to open, to list a directory for a name's
# letter case, to read a compressed file's name). The run's locks hold
# three (the installation and both Windows directories); the sanitizers
# need two more for their own checks.
layout descriptor-limit
for i in $(seq 1 200); do
    printf 'compressed %s\n' "$i" | szdd "$root/update/Win/c$i.tx_" t "$(printf 'compressed %s\n' "$i" | wc -c)"
done
for i in $(seq 1 100); do echo "plain $i" >"$root/update/Win/p$i.txt"; done
for limit in 14 100; do
    for threads in 0 4 4 4 4 4; do
        rm -f "$root"/windows/*.*
        for i in $(seq 1 100); do echo "installed $i" >"$root/windows/P$i.TXT"; done
        apply bash -c "ulimit -n $limit && exec \"\$@\"" limited env WENDRAKE_COPY_THREADS=$threads
        check "descriptor limit $limit, $threads helpers: nothing is shown" messages_are
        check "descriptor limit $limit, $threads helpers: every file lands under its name" test \
            "$(cd "$root/windows" && ls c*.txt P*.TXT | wc -l),$(grep -l plain "$root"/windows/P*.TXT | wc -l)" = 300,100
    done
done

# ---- links at targets, permissions of new files ----------------------------------
layout links
echo "not the update's" >"$root/victim"
ln -s "$root/victim" "$root/windows/linked.txt"
ln -s "$root/planted" "$root/windows/dangling.txt"
echo new >"$root/update/Win/linked.txt"
echo new >"$root/update/Win/dangling.txt"
echo secret >"$root/update/Win/private.txt"
chmod 600 "$root/update/Win/private.txt"
echo group >"$root/group-only"
chmod 640 "$root/group-only"
ln -s "$root/group-only" "$root/update/Win/group.txt"
(umask 022 && apply)
check "links: nothing is shown" messages_are
check "links: the file a target link pointed to is untouched" grep -qx "not the update's" "$root/victim"
check "links: nothing is made where a dangling link pointed" test ! -e "$root/planted"
check "links: the links are replaced by the new files" \
    test -f "$root/windows/linked.txt" -a ! -L "$root/windows/linked.txt" -a ! -L "$root/windows/dangling.txt"
check "permissions: a private update file stays private" test "$(stat -c %a "$root/windows/private.txt")" = 600
check "permissions: a linked source gives its own" test "$(stat -c %a "$root/windows/group.txt")" = 640

# ---- special sources and loops -------------------------------------------------------
for special in fifo device; do
    layout "$special"
    if [ "$special" = fifo ]; then mkfifo "$root/update/Win/special.txt"; else ln -s /dev/zero "$root/update/Win/special.txt"; fi
    SECONDS=0
    apply bash -c 'ulimit -f 10240 && exec "$@"' limited  # a device copied would fill the disk
    check "$special source: refused as a source that cannot be opened" \
        messages_are "Wendrake: Could not open source file special.txt (-1)"
    check "$special source: at once" test "$SECONDS" -lt 20
    check "$special source: no target is made" test ! -e "$root/windows/special.txt"
done
layout loops
mkdir -p "$root/update/Win/sub"
echo inner >"$root/update/Win/sub/inner.txt"
ln -s . "$root/update/Win/self"
ln -s .. "$root/update/Win/sub/up"
ln -s "$root/update/Win" "$root/update/Win/sub/again"
apply
check "loops: nothing is shown" messages_are
check "loops: the tree is copied once" \
    test "$(cd "$root/windows" && find . -type f | sort | tr '\n' ' ')" = "./sub/inner.txt "

# ---- standard descriptors closed at start ----------------------------------------------
layout descriptors
for i in $(seq 1 300); do echo "file $i" >"$root/update/Win/f$i.txt"; done
check "closed standard descriptors: 0, 1 and 2 are /dev/null while the update runs" \
    python3 - "$WENDRAKE_EXE" "$root" <<'PY'
import os, subprocess, sys
exe, root = sys.argv[1], sys.argv[2]
env = dict(os.environ, WENDRAKE_WINDOWS_DIR=root + "/windows", WENDRAKE_WINDOWS_SYSTEM_DIR=root + "/windows/system32")
def close_standard():
    for fd in (0, 1, 2):
        os.close(fd)
child = subprocess.Popen([exe, "/SOURCE", root + "/update", "/SYSTEM", root + "/app"], env=env,
                         preexec_fn=close_standard)
seen, wrong = 0, set()
while child.poll() is None:
    try:
        if os.readlink("/proc/%d/exe" % child.pid) != os.path.realpath(exe):
            continue
        targets = [os.readlink("/proc/%d/fd/%d" % (child.pid, fd)) for fd in (0, 1, 2)]
        # Only while a file of the update is open: before main, the loader and
        # a sanitizer's runtime open files of their own as the lowest numbers.
        opened = [os.readlink("/proc/%d/fd/%s" % (child.pid, fd)) for fd in os.listdir("/proc/%d/fd" % child.pid)]
    except OSError:
        continue
    if not any(path.startswith(root + "/") for path in opened):
        continue
    seen += 1
    wrong.update(t for t in targets if t != "/dev/null")
child.wait()
if wrong:
    sys.exit("standard descriptors on %s" % sorted(wrong))
if not seen:
    sys.exit("the run ended before it could be seen")
for i in range(1, 301):
    if open("%s/windows/f%d.txt" % (root, i)).read() != "file %d\n" % i:
        sys.exit("f%d.txt differs" % i)
PY

# ---- two runs at once on one installation --------------------------------------------------
layout concurrent
mkdir -p "$root/first/Kestrune" "$root/second/Win"
echo second >"$root/second/Win/second.txt"
check "two runs: the second waits until the first has ended, then runs" \
    python3 - "$WENDRAKE_EXE" "$root" <<'PY'
import os, subprocess, sys, time
sys.dont_write_bytecode = True
sys.path.insert(0, os.environ["WENDRAKE_SOURCE_ROOT"] + "/tests/e2e")
from held_run import drain, start_held, wait_until_held
exe, root = sys.argv[1], sys.argv[2]
env = dict(os.environ, WENDRAKE_WINDOWS_DIR=root + "/windows", WENDRAKE_WINDOWS_SYSTEM_DIR=root + "/windows/system32")
# The first run is held in its message box.
first, read_end = start_held([exe, "/SOURCE", root + "/first", "/SYSTEM", root + "/app"], env=env)
if not wait_until_held(first):
    sys.exit("the first run never reached its message box")
second = subprocess.Popen([exe, "/SOURCE", root + "/second", "/SYSTEM", root + "/app"], env=env)
time.sleep(1)
if second.poll() is not None or os.path.exists(root + "/windows/second.txt"):
    sys.exit("the second run worked while the first ran")
drain(read_end)
if first.wait(timeout=60) != 0 or second.wait(timeout=60) != 0:
    sys.exit("a run did not end with 0")
if open(root + "/windows/second.txt").read() != "second\n":
    sys.exit("the second run did not copy its file")
PY

# ---- SIGKILL at varied moments of a large copy -------------------------------------------
layout killed
head -c $((96 << 20)) /dev/urandom >"$root/old.bin"
head -c $((96 << 20)) /dev/urandom >"$root/new.bin"
szdd "$root/update/Win/big.bi_" n $((96 << 20)) <"$root/new.bin"
head -c $((160 << 20)) /dev/urandom >"$root/update/Win/plain.bin"
old=$(hash "$root/old.bin")
new=$(hash "$root/new.bin")
start=$(date +%s%N)
apply
took=$((($(date +%s%N) - start) / 1000000))
check "killed: an uninterrupted run expands the file" test "$(hash "$root/windows/big.bin")" = "$new"
# One file at a time, a copy under way shows as the temporary file; copied
# ahead, as a file without a name that the process holds open in the
# directory, which a kill takes with it (a file the update's own thread
# copies, not reached by a helper, has its temporary as before).
for threads in 0 4; do
    mid_copy=0
    for tenth in 1 2 3 4 5 6 7 8 9; do
        rm -rf "$root/windows" && mkdir -p "$root/windows/system32"
        cp "$root/old.bin" "$root/windows/big.bin"
        WENDRAKE_WINDOWS_DIR="$root/windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$root/windows/system32" \
            WENDRAKE_COPY_THREADS=$threads "$WENDRAKE_EXE" /SOURCE "$root/update" /SYSTEM "$root/app" 2>/dev/null &
        pid=$!
        sleep "$(awk -v ms="$took" -v t="$tenth" 'BEGIN { printf "%.3f", ms * t / 10000 }')"
        unnamed=$(ls -l "/proc/$pid/fd" 2>/dev/null | grep -c "$root/windows/#[0-9]* (deleted)" || true)
        kill -KILL $pid 2>/dev/null || true
        wait $pid 2>/dev/null || true
        got=$(hash "$root/windows/big.bin")
        check "killed at $tenth/10 of ${took} ms, $threads helpers: the installed file is its old or its new bytes" \
            test "$got" = "$old" -o "$got" = "$new"
        if [ "$unnamed" -gt 0 ]; then mid_copy=$((mid_copy + 1)); fi
    done
    echo "kills that met a copy under way, $threads helpers: $mid_copy of 9"
    check "killed, $threads helpers: at least one kill met a copy under way" test "$mid_copy" -gt 0
done
apply
check "killed: the next run installs the new file" test "$(hash "$root/windows/big.bin")" = "$new"
check "killed: and removes the temporary a kill left" no_temporary

# ---- SIGKILL at varied moments of the merge ------------------------------------------------
# The merge's three values land together: after a kill the installed file is
# its old bytes or those of a whole merge, and the next run merges what the
# kill left undone and leaves no temporary.
layout merge-killed
printf '[Terminator1]\r\nPIPE=|\r\n[Terminator2]\r\nPIPE=2\r\n[Terminator3]\r\nPIPE=3\r\n' >"$root/update/SEG_TERM.INI"
mkdir -p "$root/app/SYSTEM"
python3 -c '
import sys
lines = ["[Terminator1]", "TAB=t", "[Keys]"] + ["key%06d=value %d" % (i, i) for i in range(400000)]
lines += ["[Terminator2]", "TAB=2", "[Terminator3]", "TAB=3"]
open(sys.argv[1], "w", newline="").write("\r\n".join(lines) + "\r\n")
' "$root/old.ini"
check "killed in the merge: the file is old or wholly merged, and the next run merges it" \
    python3 - "$WENDRAKE_EXE" "$root" <<'PY'
import hashlib, os, shutil, signal, subprocess, sys, time
exe, root = sys.argv[1], sys.argv[2]
env = dict(os.environ, WENDRAKE_WINDOWS_DIR=root + "/windows", WENDRAKE_WINDOWS_SYSTEM_DIR=root + "/windows/system32")
profile, log = root + "/app/SYSTEM/SEG_TERM.INI", root + "/run.log"
command = [exe, "/SOURCE", root + "/update", "/SYSTEM", root + "/app", "/LOG", log]
digest = lambda: hashlib.sha256(open(profile, "rb").read()).hexdigest()
old = hashlib.sha256(open(root + "/old.ini", "rb").read()).hexdigest()

def started(kill_after=None):
    """A run from the old file; killed kill_after seconds into the merge, or
    run to its end. How long its merge took, or whether the kill met it."""
    shutil.copy(root + "/old.ini", profile)
    if os.path.exists(log): os.remove(log)
    child = subprocess.Popen(command, env=env, stderr=subprocess.DEVNULL)
    while "begin: delimiter merge" not in (open(log).read() if os.path.exists(log) else ""):
        if child.poll() is not None: sys.exit("the run ended before its merge")
        time.sleep(0.0005)
    begun = time.monotonic()
    if kill_after is None:
        while "end: delimiter merge" not in open(log).read(): time.sleep(0.0005)
        child.wait()
        return time.monotonic() - begun
    time.sleep(kill_after)
    child.send_signal(signal.SIGKILL)
    child.wait()
    return "end: delimiter merge" not in open(log).read()

took = started()
merged = digest()
if merged == old: sys.exit("an uninterrupted run merged nothing")
faults, under_way = [], 0
for step in range(16):
    delay = took * step / 14
    under_way += started(delay)
    if digest() not in (old, merged): faults.append("killed %.3f s into the merge: the file is neither old nor merged" % delay)
    subprocess.run(command[:5], env=env, stderr=subprocess.DEVNULL, check=True)
    if digest() != merged: faults.append("killed %.3f s into the merge: the next run did not merge it" % delay)
    left = [n for n in os.listdir(root + "/app/SYSTEM") if n != "SEG_TERM.INI"]
    if left: faults.append("killed %.3f s into the merge: left %s" % (delay, left))
print("merge of %.3f s; kills that met it under way: %d of 16" % (took, under_way))
if under_way == 0: faults.append("no kill met the merge under way")
if faults: sys.exit("\n".join(faults))
PY

# ---- an ACL'd target ---------------------------------------------------------------
# The group bits of an ACL'd file's mode are its ACL's mask: a replacement
# keeps the ACL, so the group keeps its own rights and nobody gains any. A
# file of another account that the runner may write through the ACL is
# replaced by the runner's own file, which gives nobody else anything.
acl_of() { getfacl -cp "$1" 2>/dev/null; }
# It gives files to other accounts, so it runs as root, as root and as an
# unprivileged runner.
if [ "$(id -u)" != 0 ]; then
    echo "skip: ACL'd targets (need root to give files to other accounts; run as root, they cover an unprivileged runner)"
else
    for runner in 0 65534; do
        layout "acl-$runner"
        echo new >"$root/update/Win/acl.ini"
        echo new >"$root/update/Win/foreign.ini"
        echo old >"$root/windows/acl.ini"
        echo old >"$root/windows/foreign.ini"
        if [ "$runner" != 0 ]; then chown -R "$runner:$runner" "$root"; fi
        chmod 0640 "$root/windows/acl.ini"
        setfacl -m u:65533:rw "$root/windows/acl.ini"
        chown 65533:65533 "$root/windows/foreign.ini"
        chmod 0640 "$root/windows/foreign.ini"
        setfacl -m "u:$runner:rw" "$root/windows/foreign.ini"
        acl_before=$(acl_of "$root/windows/acl.ini")
        foreign_before=$(acl_of "$root/windows/foreign.ini")
        if [ "$runner" = 0 ]; then apply; else apply setpriv --reuid="$runner" --regid="$runner" --clear-groups; fi
        check "ACL'd target, run by $runner: replaced" test "$(cat "$root/windows/acl.ini")" = new
        check "ACL'd target, run by $runner: its ACL kept, the group's rights r--" \
            test "$(acl_of "$root/windows/acl.ini")" = "$acl_before"
        check "ACL'd target, run by $runner: the other account's file replaced" \
            test "$(cat "$root/windows/foreign.ini")" = new
        if [ "$runner" = 0 ]; then
            check "ACL'd target, run by root: the other account's file keeps owner and ACL" \
                test "$(stat -c %u "$root/windows/foreign.ini")" = 65533 -a \
                "$(acl_of "$root/windows/foreign.ini")" = "$foreign_before"
        else
            check "ACL'd target, run by $runner: the other account's file, now the runner's, gives nobody else access" \
                test "$(stat -c %u:%a "$root/windows/foreign.ini")" = "$runner:600" -a \
                -z "$(acl_of "$root/windows/foreign.ini" | grep '^user:[0-9]')"
        fi
        check "ACL'd target, run by $runner: no temporary left" no_temporary
    done
fi

finish
