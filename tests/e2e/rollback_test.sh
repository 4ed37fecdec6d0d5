#!/usr/bin/env bash
# /ROLLBACK on the example update: a run that lands leaves no journal; a run
# that stops leaves the installation as it was (bytes, mode, owner, times,
# the files themselves); a run killed at any moment is undone by the next
# start, which then makes its own changes; journals planted or edited by
# someone else are refused and change nothing.
source "$(dirname "$0")/lib.sh"
as_ordinary_user

# Every entry the update may touch (the installation, the packages, the
# Windows directories' files of the update): path, kind, mode, owner, size,
# last-write time, a hash of the bytes and the file's number. Of the mode
# Windows sees only whether the file is read-only: Wine sets the execute
# bits of whatever it renames to an .exe name.
snapshot() {
    python3 - "$root" "$windows" "$WENDRAKE_BACKEND" <<'EOF'
import hashlib, os, stat, sys
root, windows, backend = sys.argv[1], sys.argv[2], sys.argv[3]
tops = [os.path.join(root, "app"), os.path.join(root, "packages"), os.path.join(windows, "wdk-tree")]
single = [os.path.join(windows, name) for name in
          ("wendemo.ini", "rvasync.ini", "MORIVANT.ini", "system/wendemo.dll", "system32/wendemo.dll")]
paths = list(single)
for top in tops:
    paths.append(top)
    for folder, dirs, files in os.walk(top):
        paths += [os.path.join(folder, name) for name in dirs + files]
for path in sorted(paths):
    try:
        info = os.lstat(path)
    except FileNotFoundError:
        print(path, "absent")
        continue
    if stat.S_ISDIR(info.st_mode):
        print(path, "d", oct(info.st_mode), info.st_uid, info.st_gid, "-")
        continue
    digest = hashlib.sha256(open(path, "rb").read()).hexdigest()[:16]
    mode = oct(info.st_mode) if backend == "posix" else ("rw" if info.st_mode & stat.S_IWUSR else "ro")
    print(path, "f", mode, info.st_uid, info.st_gid, info.st_size, info.st_mtime_ns, digest,
          info.st_ino)
EOF
}
# The same without the file numbers, for states that two runs reach each
# with files of their own, and without the time of the profile file the
# merge writes (the time of its writing).
contents() { snapshot | awk '{ $NF = ""; if ($1 ~ /SEG_TERM\.INI$/) $7 = ""; print }'; }
leftovers() {
    find "$root" "$windows" -maxdepth 3 \( -name '.wdk-journal~*' -o -name '.wdk-kept~*' -o -name '.wdk~*' \) -print |
        sort
}

lay_out_example
save_example
log=$scratch/logs/run.log
run_logged() {
    rm -f "$log"
    run_wendrake "$scratch/err" "$@" /LOG "$(as_program "$log")" /QUIET
}

# What a plain run makes of the example, to compare with.
reset_example
run_logged /SOURCE "$update" /SYSTEM "$app"
check "a plain run completes" test "$status" = 0
landed=$(contents)
reset_example
before=$(snapshot)

run_logged /SOURCE "$update" /SYSTEM "$app" /ROLLBACK
check "a run under /ROLLBACK that lands completes" test "$status" = 0
check "and lands what a plain run does" test "$(contents)" = "$landed"
check "and leaves no journal or kept file" test -z "$(leftovers)"

# Updates that stop, each on the example as it was laid out: the run undoes
# every change, logs what, and leaves nothing of its own.
stop_cases=(
    "a target of the Windows tree cannot be written|block"
    "the same with an installed read-only executable replaced first|block readonly"
    "Morivant's configuration has no SYSTEM|morivant"
)
for row in "${stop_cases[@]}"; do
    what=${row%%|*}
    how=${row#*|}
    reset_example
    for step in $how; do
        case $step in
        block) mkdir "$windows/wendemo.ini" ;;
        readonly) chmod a-w "$root/app/CODE/Kestrune.exe" ;;
        morivant) sed -i '/^SYSTEM=/d' "$windows/MORIVANT.ini" ;;
        esac
    done
    wine_owns "$root" "$windows/wendemo.ini" 2>/dev/null || true
    before=$(snapshot)
    run_logged /SOURCE "$update" /SYSTEM "$app" /ROLLBACK
    check "$what: the run says it stopped, every change undone" test "$status" = 5
    check "$what: the installation is as it was" test "$(snapshot)" = "$before"
    check "$what: nothing of the run is left" test -z "$(leftovers)"
    check "$what: the log tells the undo" grep -Eq 'rolled back: [1-9][0-9]* restored, [1-9][0-9]* removed' "$log"
    if [ "$how" = "block readonly" ]; then
        check "$what: the executable was replaced before the undo" grep -q 'restored .*Kestrune.exe' "$log"
    fi
    rm -rf "$windows/wendemo.ini"
done

# Killed at many moments of a run that takes a while (a Windows tree of
# many files and one large one), then started again without /ROLLBACK:
# the next start undoes the killed run before anything else, then makes
# its own changes. Every other next start brings an empty update, whose
# only change is the retired libraries' deletion, so that the undo is seen
# on its own.
mkdir -p "$pristine/update/Win/wdk-tree" "$scratch/empty"
for i in $(seq 1 150); do printf 'file %d\r\n' "$i" >"$pristine/update/Win/wdk-tree/f$i.txt"; done
head -c $((256 << 20)) /dev/urandom >"$pristine/update/Win/wdk-tree/large.bin"
wine_owns "$scratch/empty"
reset_example
run_logged /SOURCE "$update" /SYSTEM "$app"
landed=$(contents)
reset_example
run_logged /SOURCE "$(as_program "$scratch/empty")" /SYSTEM "$app"
emptied=$(contents)
reset_example
before=$(snapshot)
start=$(date +%s%N)
run_logged /SOURCE "$update" /SYSTEM "$app" /ROLLBACK
took=$((($(date +%s%N) - start) / 1000000))
check "the large update lands under /ROLLBACK" test "$status" = 0
echo "a whole run takes $took ms"

mid_run=0
for step in 0 1 2 3 4 5 6 7 8 9 10 11; do
    reset_example
    rm -f "$log"
    delay=$(awk -v ms="$took" -v s="$step" 'BEGIN { printf "%.3f", ms * s / 14000 }')
    start_wendrake /SOURCE "$update" /SYSTEM "$app" /ROLLBACK /QUIET /LOG "$(as_program "$log")"
    wait_for_line "$log" 'begin: Kestrune' || true
    sleep "$delay"
    kill_wendrake
    if ! grep -qs 'outcome:' "$log"; then mid_run=$((mid_run + 1)); fi
    # A run killed once it had marked its journal as landed is cleared
    # away, not undone; one without a journal was killed before it began
    # or after it had cleared up.
    journal_left=$(cat "$root"/app/.wdk-journal* 2>/dev/null || true)
    if [ $((step % 2)) = 0 ]; then
        run_logged /SOURCE "$(as_program "$scratch/empty")" /SYSTEM "$app"
        now=$(contents)
        if [ -z "$journal_left" ]; then
            check "killed ${delay} s in, no journal left, then an empty update: as before or as updated" \
                test "$now" = "$emptied" -o "$now" = "$landed"
        elif [ "$(tail -n 1 <<<"$journal_left")" = C ]; then
            check "killed ${delay} s in, the run landed, then an empty update: as updated" test "$now" = "$landed"
        else
            check "killed ${delay} s in, then an empty update: as before, less the retired libraries" \
                test "$now" = "$emptied"
        fi
    else
        run_logged /SOURCE "$update" /SYSTEM "$app"
        check "killed ${delay} s in, then the update again: what the update makes" test "$(contents)" = "$landed"
    fi
    check "killed ${delay} s in: the next run completes" test "$status" = 0
    if [ "$status" != 0 ]; then
        echo "    status $status; its log:"
        sed 's/^/    /' "$log"
    fi
    check "killed ${delay} s in: nothing of either run is left" test -z "$(leftovers)"
done
echo "kills that met the run under way: $mid_run of 12"
check "at least two kills met the run under way" test "$mid_run" -ge 2

# Closed while it works (natively a close signal): the run stops at its
# next change and undoes what it did.
if [ "$WENDRAKE_BACKEND" = posix ]; then
    for signal in TERM INT; do
        reset_example
        before=$(snapshot)
        rm -f "$log"
        ${wendrake_user:+setpriv --reuid="$wendrake_user" --regid="$wendrake_user" --clear-groups} \
            "$WENDRAKE_EXE" /SOURCE "$update" /SYSTEM "$app" /ROLLBACK /QUIET /LOG "$log" 2>/dev/null &
        runner=$!
        for _ in $(seq 1 2000); do
            grep -qs 'begin: Windows tree' "$log" && break
            sleep 0.005
        done
        kill -"$signal" "$runner"
        status=0
        wait "$runner" || status=$?
        check "SIG$signal while the Windows tree is copied: the run says it stopped, every change undone" \
            test "$status" = 5
        check "SIG$signal while the Windows tree is copied: the installation is as it was" \
            test "$(snapshot)" = "$before"
        check "SIG$signal while the Windows tree is copied: nothing of the run is left" test -z "$(leftovers)"
        check "SIG$signal while the Windows tree is copied: the log tells the undo" \
            grep -Eq 'rolled back: [1-9][0-9]* restored' "$log"
    done
fi

# Journals that are not this program's to act on: each makes the next run
# refuse to start and changes nothing, outside or in.
reset_example
outside=$scratch/outside
mkdir -p "$outside"
printf 'keep me\n' >"$outside/victim.txt"
printf 'not the old executable\n' >"$root/app/CODE/.wdk-kept~1-0"
wine_owns "$outside" "$root"
code=$(as_program "$root/app/CODE")
victim=$(as_program "$outside/victim.txt")
state="1 2 45 33188 0 0 0 0 0 0"
journal_cases=(
    "an entry outside the directories the update writes|N	$victim"
    "a kept file outside beside an entry outside|K	$victim	$(as_program "$outside")\\.wdk-kept~1-0	$state"
    "a kept file swapped for another|K	$code\\Kestrune.exe	$code\\.wdk-kept~1-0	$state"
    "a kept file in another folder|K	$code\\Kestrune.exe	$(as_program "$root/app")\\.wdk-kept~1-0	$state"
    "a line that is not a record|X	$code\\Kestrune.exe"
)
for row in "${journal_cases[@]}"; do
    what=${row%%|*}
    record=${row#*|}
    printf 'wendrake journal 1\n%s\n' "$record" >"$root/app/.wdk-journal~1-0"
    wine_owns "$root/app/.wdk-journal~1-0"
    before=$(snapshot)
    outside_before=$(ls -la "$outside"; cat "$outside"/*)
    run_logged /SOURCE "$update" /SYSTEM "$app"
    check "$what: the run refuses to start, nothing changed" test "$status" = 5
    check "$what: and says why" grep -q "rollback: refused .*wdk-journal~1-0" "$log"
    check "$what: nothing inside changed" test "$(snapshot)" = "$before"
    check "$what: nothing outside changed" test "$(ls -la "$outside"; cat "$outside"/*)" = "$outside_before"
done
if [ "$WENDRAKE_BACKEND" = posix ] && [ "$(id -u)" = 0 ]; then
    # A journal of a third account, well formed and pointing inside.
    printf 'wendrake journal 1\nN\t%s\n' "$code\\Kestrune.exe" >"$root/app/.wdk-journal~1-0"
    chown 12345:12345 "$root/app/.wdk-journal~1-0"
    before=$(snapshot)
    run_logged /SOURCE "$update" /SYSTEM "$app"
    check "a journal of another account: the run refuses to start" test "$status" = 5
    check "a journal of another account: and says whose" grep -q "owned by user 12345" "$log"
    check "a journal of another account: the file it names stays" test "$(snapshot)" = "$before"
fi
rm -f "$root/app/.wdk-journal~1-0"
finish
