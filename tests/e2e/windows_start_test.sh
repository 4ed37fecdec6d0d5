#!/usr/bin/env bash
# Whole-process runs of wendrake.exe under Wine on a virtual display: an
# empty command line and a valid one with nothing to do both end with 0.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
gui_start

launch
wait_exit 60
check "an empty command line ends with 0 (status: $app_status)" test "$app_status" = 0

update=$(gui_dir update)
app=$(gui_dir app)
launch /SOURCE "$(windows_path "$update")" /SYSTEM "$(windows_path "$app")"
wait_exit 60
check "a valid command line with nothing to do ends with 0 (status: $app_status)" test "$app_status" = 0

# WinMain's text reaches the engine whole: Wine puts an argument with a
# blank in double quotes.
spaced=$(gui_dir "My Update")
mkdir -p "$spaced/Win" && echo spaced >"$spaced/Win/spaced.txt"
launch /SOURCE "$(windows_path "$spaced")" /SYSTEM "$(windows_path "$app")"
wait_exit 60
check "a quoted directory with a blank ends with 0 (status: $app_status)" test "$app_status" = 0
check "and its Windows tree landed in C:\\windows" test "$(cat "$(wine_windows_dir)/spaced.txt" 2>/dev/null)" = spaced

finish
