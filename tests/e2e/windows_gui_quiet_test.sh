#!/usr/bin/env bash
# An unattended run under Wine: the update that stops at a message box for a
# person (no rvasync.ini) run with /QUIET and /LOG ends by itself with
# status 5 (stopped, nothing changed), the main window shown minimised as always, no box ever seen,
# and a log that names the failure.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
gui_start

make_blocking_update
logs=$(gui_dir logs)

# The watcher looks before the program starts, so it cannot miss a box.
"$WENDRAKE_WINE" "$WENDRAKE_TOOLS/gui_inspect.exe" watch 60 >"$gui_scratch/watch" 2>/dev/null &
watcher=$!
wait_for 30 grep -q '^watching=1' "$gui_scratch/watch"
check "the watcher is looking" grep -q '^watching=1' "$gui_scratch/watch"

launch /SOURCE "$(windows_path "$update")" /SYSTEM "$(windows_path "$app")" /QUIET /LOG "$(windows_path "$logs/run.log")"
wait_exit 60
check "the program ends by itself with 5 (status: $app_status)" test "$app_status" = 5
wait "$watcher"
report=$(tr -d '\r' <"$gui_scratch/watch")
printf '%s\n' "$report" | sed 's/^/    watch: /'
check "the main window came and went" is main_window_seen 1
check "it stayed minimised" is main_window_stayed_minimised 1
check "no message box appeared" is boxes_seen 0

log=$(tr -d '\r' <"$logs/run.log" 2>/dev/null)
printf '%s\n' "$log" | sed 's/^/    log: /'
check "the log names the failure" grep -qx "[0-9T:.+-]* \[[0-9]*\] message: $kestrune_missing" <<<"$log"
check "the log ends with the outcome" test "$(tail -n2 <<<"$log" | head -n1 | cut -d' ' -f3-)" = \
    "outcome: stopped: $kestrune_missing"
check "and the summary" grep -qE ' summary: .*, exit status 5$' <(tail -n1 <<<"$log")

finish
