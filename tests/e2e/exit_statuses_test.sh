#!/usr/bin/env bash
# The exit statuses of unattended runs, one run for each outcome a caller
# tells apart, on the example update; each run's report (/REPORT) read back
# and checked against its log. A report at a planted link replaces the
# link; a report that cannot be written is a warning in the log.
source "$(dirname "$0")/lib.sh"

lay_out_example
log="$scratch/logs/run.log"
report="$scratch/logs/run.json"
checker="$(dirname "$0")/report_check.py"

# run_row WHAT STATUS [OPTIONS...]: one /QUIET run with a fresh log and
# report, its status, and the report against the log.
run_row() {
    local what=$1 wanted=$2
    shift 2
    rm -f "$log" "$report"
    run_wendrake "$scratch/err" "$@" /QUIET /LOG "$(as_program "$log")" /REPORT "$(as_program "$report")"
    check "$what: exit status $wanted (status: $status)" test "$status" = "$wanted"
    check "$what: the report agrees with the log" python3 "$checker" "$report" "$log" "$wanted" "$wanted"
}
directories=(/SOURCE "$update" /SYSTEM "$app")

run_row "completed" 0 "${directories[@]}"
rm -f "$root/app/CODE/Velkdll.dll"
mkdir "$root/app/CODE/Velkdll.dll"
wine_owns "$root/app/CODE"
run_row "completed past a warning (a retired library that is a folder)" 4 "${directories[@]}"
check "the warning is in the report" grep -q '"text": "Could not delete .*Velkdll.dll"' "$report"
rm -rf "$root/app/CODE/Velkdll.dll"
mv "$windows/MORIVANT.ini" "$scratch/MORIVANT.ini"
run_row "stopped with changes left (Morivant unconfigured, Kestrune refreshed)" 1 "${directories[@]}"
mv "$scratch/MORIVANT.ini" "$windows/MORIVANT.ini"
mv "$windows/rvasync.ini" "$scratch/rvasync.ini"
run_row "stopped with nothing changed (Kestrune unconfigured)" 5 "${directories[@]}"
check "the report names the message" grep -q '"text": "Kestrune rvasync.ini file is missing' "$report"
mv "$scratch/rvasync.ini" "$windows/rvasync.ini"
run_row "command line refused" 2 "${directories[@]}" /FORCE
run_row "a directory not given" 3 /SOURCE "$update"

# Without /QUIET the process ends with 0; the report still tells the
# outcome. (On Windows its box would wait for a click.)
if [ "$WENDRAKE_BACKEND" = posix ]; then
    rm -f "$log" "$report"
    mv "$windows/rvasync.ini" "$scratch/rvasync.ini"
    run_wendrake "$scratch/err" "${directories[@]}" /LOG "$(as_program "$log")" /REPORT "$(as_program "$report")"
    mv "$scratch/rvasync.ini" "$windows/rvasync.ini"
    check "without /QUIET a stopped run ends with 0 (status: $status)" test "$status" = 0
    check "and its report tells status 5, exit status 0" python3 "$checker" "$report" "$log" 0 5
fi

# A link planted at the report's name is replaced, never written through.
echo "keep me" >"$scratch/precious"
rm -f "$report"
ln -s "$scratch/precious" "$report"
run_row "a report at a planted link" 0 "${directories[@]}"
check "the file the link led to is untouched" test "$(cat "$scratch/precious")" = "keep me"
check "the report is a file of its own" test -f "$report" -a ! -L "$report"

# A report into a folder that is not there: a warning, and 4 at most.
rm -f "$log"
run_wendrake "$scratch/err" "${directories[@]}" /QUIET /LOG "$(as_program "$log")" \
    /REPORT "$(as_program "$scratch/no/such/run.json")"
check "a report that cannot be written makes a completed run 4 (status: $status)" test "$status" = 4
check "and is a warning in the log" \
    grep -qF "warning: Could not write report $(as_program "$scratch/no/such/run.json") (reason: " "$log"
check "and nothing is made for it" test ! -e "$scratch/no"
finish
