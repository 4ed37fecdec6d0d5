#!/usr/bin/env bash
# A dry run together with a journal: /DRYRUN /ROLLBACK writes nothing (no
# journal, no kept file, no folder touched) and plans what /DRYRUN alone
# plans; a dry run that finds the journal of a killed /ROLLBACK run leaves
# that journal, its kept files and the installation byte for byte, and the
# next plain run undoes the killed run as it would without the dry run.
source "$(dirname "$0")/lib.sh"

events() { tr -d '\r' <"$1" | cut -d' ' -f3- | sed -E 's/^(summary: .*, elapsed )[0-9]+\.[0-9]{3} s/\1T s/'; }
# Every entry below the root and the Windows directory, dot names too:
# a file made and removed again shows in its folder's time.
snapshot() {
    find "$root" "$windows" -printf '%i %m %s %T@ %y %p\n' | sort -k6
    find "$root" "$windows" -type f -exec sha256sum {} + | sort -k2
}
journal_files() {
    find "$root" "$windows" \( -name '.wdk-journal~*' -o -name '.wdk-kept~*' \) -print | sort
}
# The bytes of every file the update writes, for states two runs reach.
contents() { find "$root/app" "$root/packages" "$windows/wdk-tree" -type f -exec sha256sum {} + 2>/dev/null | sort -k2; }

lay_out_example
plan=$scratch/logs/plan.log
both=$scratch/logs/both.log

snapshot >"$scratch/before"
run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN /QUIET /LOG "$(as_program "$plan")" >/dev/null
check "a dry run completes (status: $status)" test "$status" = 0
run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN /ROLLBACK /QUIET \
    /LOG "$(as_program "$both")" >"$scratch/out"
check "/DRYRUN /ROLLBACK completes too (status: $status)" test "$status" = 0
check "and neither writes anything" diff -u "$scratch/before" <(snapshot)
check "no journal or kept file anywhere" test -z "$(journal_files)"
check "/DRYRUN /ROLLBACK plans line for line what /DRYRUN plans" \
    diff -u <(events "$plan" | tail -n +7) <(events "$both" | tail -n +7)
if [ "$WENDRAKE_BACKEND" = posix ]; then
    check "and shows it on standard output" grep -qxF "outcome: completed" "$scratch/out"
fi

# A Windows tree large enough for a kill to meet the run under way.
mkdir -p "$root/update/Win/wdk-tree"
for i in $(seq 1 50); do printf 'file %d\r\n' "$i" >"$root/update/Win/wdk-tree/f$i.txt"; done
head -c $((128 << 20)) /dev/urandom >"$root/update/Win/wdk-tree/large.bin"
wine_owns "$root"
save_example
log=$scratch/logs/run.log

run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /QUIET
landed=$(contents)

# A /ROLLBACK run killed while it copies the Windows tree, until one leaves
# a journal that is not marked as landed.
killed=""
for attempt in 1 2 3 4 5 6; do
    reset_example
    rm -f "$log"
    start_wendrake /SOURCE "$update" /SYSTEM "$app" /ROLLBACK /QUIET /LOG "$(as_program "$log")"
    wait_for_line "$log" 'begin: Windows tree' || true
    sleep "0.0$attempt"
    kill_wendrake
    journal=$(ls "$root"/app/.wdk-journal~* 2>/dev/null | head -n 1 || true)
    if [ -n "$journal" ] && [ "$(tail -n 1 "$journal")" != C ] && grep -q '^K' "$journal"; then
        killed=$journal
        break
    fi
done
check "a killed /ROLLBACK run left a journal with kept files" test -n "$killed"

if [ -n "$killed" ]; then
    snapshot >"$scratch/killed"
    kept=$(journal_files)
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN /QUIET /LOG "$(as_program "$plan")" \
        >/dev/null
    check "a dry run beside the journal changes nothing: journal, kept files, installation" \
        diff -u "$scratch/killed" <(snapshot)
    check "and undoes nothing" test "$(grep -c 'rolled back\|undoing' "$plan" || true)" = 0
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /DRYRUN /ROLLBACK /QUIET \
        /LOG "$(as_program "$plan")" >/dev/null
    check "nor does one under /ROLLBACK" diff -u "$scratch/killed" <(snapshot)

    rm -f "$log"
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /QUIET /LOG "$(as_program "$log")"
    check "then a plain run completes (status: $status)" test "$status" = 0
    check "having undone the killed run" grep -qF "undoing the unfinished update recorded in" "$log"
    check "its undo restored the kept files" grep -Eq 'rolled back: [1-9][0-9]* restored' "$log"
    check "no journal or kept file is left" test -z "$(journal_files)"
    check "and the installation is what the update makes" test "$(contents)" = "$landed"
fi
finish
