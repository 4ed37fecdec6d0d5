#!/usr/bin/env bash
# A dry run (/DRYRUN) of the example update, run as root and as an
# ordinary user natively, under Wine as Wine's user: it changes no file or
# folder of the installation, the update or the Windows directory (names,
# identities, modes, sizes, times and bytes), its plan (on Linux on
# standard output, in the log on both) is line for line what the real run
# then logs, and a second real run changes nothing and says so. Natively
# the dry run's lock is shared: another shared holder does not keep it
# out, a writing run does, and it keeps a writing run out.
source "$(dirname "$0")/lib.sh"

events() { tr -d '\r' <"$1" | cut -d' ' -f3- | sed -E 's/^(summary: .*, elapsed )[0-9]+\.[0-9]{3} s/\1T s/'; }
changes() { events "$1" | sed -n 's/^change: //p'; }
# Every entry below the root and the Windows directory, dot names too.
snapshot() {
    find "$root" "$windows" -printf '%i %m %s %T@ %y %p\n' | sort -k6
    find "$root" "$windows" -type f -exec sha256sum {} + | sort -k2
}

pass() {
    local who=$1
    rm -rf "$root" "$scratch/logs"
    lay_out_example
    local plan="$scratch/logs/plan.log" real="$scratch/logs/real.log" again="$scratch/logs/again.log"

    snapshot >"$scratch/before"
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN /QUIET /LOG "$(as_program "$plan")" \
        >"$scratch/out"
    check "$who: the dry run ends as the update would (status: $status)" test "$status" = 0
    snapshot >"$scratch/after"
    check "$who: and changes nothing" diff -u "$scratch/before" "$scratch/after"
    check "$who: it shows no message" test ! -s "$scratch/err"

    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /QUIET /LOG "$(as_program "$real")"
    check "$who: the real run completes (status: $status)" test "$status" = 0
    check "$who: the plan's changes are the real run's, line by line" diff -u <(changes "$real") <(changes "$plan")
    check "$who: and so are its stages and outcome" \
        diff -u <(events "$real" | tail -n +7) <(events "$plan" | tail -n +7)
    if [ "$WENDRAKE_BACKEND" = posix ]; then
        check "$who: on standard output, each change bare, then the outcome" \
            diff -u <(changes "$real"; echo "outcome: completed") "$scratch/out"
    fi

    snapshot >"$scratch/done"
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /QUIET /LOG "$(as_program "$again")"
    snapshot >"$scratch/done-again"
    check "$who: a second run changes nothing" diff -u "$scratch/done" "$scratch/done-again"
    check "$who: and tells only what it left alone" \
        test -z "$(changes "$again" | grep -vE '^(unchanged|kept) ' || true)"
    check "$who: every file of the update among them" test "$(changes "$again" | wc -l)" = 12
}

root="$scratch/root"
pass "$(id -un)"
if [ "$WENDRAKE_BACKEND" = posix ] && [ "$(id -u)" = 0 ]; then
    as_ordinary_user
    pass "uid 65534"
    unset wendrake_user
fi

# A stopped update is planned to stop where it would, with its message in
# the plan and no box.
rm -f "$windows/rvasync.ini"
snapshot >"$scratch/before"
run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN /QUIET /LOG "$(as_program "$scratch/logs/stop.log")" \
    >"$scratch/out"
check "a dry run of an update that stops before any change ends with 5 (status: $status)" test "$status" = 5
kestrune="Kestrune rvasync.ini file is missing or not properly configured"
check "with the message in its log" grep -qxF "message: $kestrune" <(events "$scratch/logs/stop.log")
check "no box" test ! -s "$scratch/err"
check "and nothing changed" diff -u "$scratch/before" <(snapshot)

if [ "$WENDRAKE_BACKEND" = posix ]; then
    check "on standard output the message and the outcome" test "$(cat "$scratch/out")" = \
        "message: $kestrune"$'\n'"outcome: stopped: $kestrune"
    # Without /LOG the plan is on standard output alone.
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN >"$scratch/out"
    check "without /LOG a dry run needs none (status: $status)" test "$status" = 0
    check "and shows its plan" grep -qxF "outcome: stopped: $kestrune" "$scratch/out"

    # The locks: another shared holder lets the dry run in, a writing run
    # keeps it out, and it keeps a writing run out. hold MODE: a process
    # holding the installation's lock until it is killed.
    hold() { bash -c 'exec 9<"$2"; flock "$1" 9; exec sleep 10' _ "$1" "$root/app" & }
    hold -s
    holder=$!
    sleep 0.3
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN /QUIET /WAIT 0 >/dev/null
    check "a shared holder lets a dry run in (status: $status)" test "$status" = 5
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /QUIET /WAIT 0
    check "and keeps a writing run out (status: $status)" test "$status" = 7
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    hold -x
    holder=$!
    sleep 0.3
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN /QUIET /WAIT 0 >/dev/null
    check "a writing run keeps a dry run out (status: $status)" test "$status" = 7
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
else
    snapshot >"$scratch/before"
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN /QUIET
    check "on Windows a dry run without /LOG is refused (status: $status)" test "$status" = 2
    check "and changes nothing" diff -u "$scratch/before" <(snapshot)
fi
finish
