#!/usr/bin/env bash
# A message box of wendrake.exe under Wine, seen from outside: caption
# "Wendrake", the error icon, one OK button, the engine's text; the main
# window answers while it is up; after OK the program ends with 0.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
gui_start

make_blocking_update
launch /SOURCE "$(windows_path "$update")" /SYSTEM "$(windows_path "$app")"
inspect box "$first_window_seconds"
check "a message box comes up" test $? = 0
check "one box only" is boxes 1
check "its caption is Wendrake" is caption '"Wendrake"'
check "its text is the engine's" is text "\"$kestrune_missing\""
check "it has one button" is buttons 1
check "the button is OK" is button0 '"OK"'
check "it shows the error icon" is icon error
box=$(field x_window)

inspect ping
check "the main window answers while the box is up" is answered 1
inspect main 1
check "the main window stays minimised meanwhile" is iconic 1
check "the program waits for OK" app_running
gui_screenshot message-box "$box"

inspect box 5 ok
check "OK dismisses the box" is dismissed 1
wait_exit 30
check "after OK the program ends with 0 (status: $app_status)" test "$app_status" = 0

finish
