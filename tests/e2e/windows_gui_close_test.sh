#!/usr/bin/env bash
# Closing the main window from outside while the worker runs (held by its
# message box) is refused; the program still ends normally, with 0, once
# the worker has ended.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
gui_start

make_blocking_update
launch /SOURCE "$(windows_path "$update")" /SYSTEM "$(windows_path "$app")"
inspect box "$first_window_seconds"
check "the worker is held by its box" is text "\"$kestrune_missing\""

inspect close
check "WM_CLOSE is posted to the main window" test $? = 0
sleep 1
inspect main 1
check "the main window is still there" test $? = 0
inspect ping
check "and still answers" is answered 1
check "the program still runs" app_running
inspect box 1
check "the box is still up" is text "\"$kestrune_missing\""

inspect box 5 ok
wait_exit 30
check "once the worker has ended the program ends with 0 (status: $app_status)" test "$app_status" = 0

finish
