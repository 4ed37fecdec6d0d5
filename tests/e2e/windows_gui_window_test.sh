#!/usr/bin/env bash
# The main window of wendrake.exe under Wine, seen from outside: minimised
# and not active, titled "Wendrake" also once restored, a menu bar with the
# single command "Help" that does nothing, and the 32x32 and 16x16 icons.
# A message box holds the worker meanwhile; after OK the program ends with 0.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
gui_start

inspect resources "$(windows_path "$WENDRAKE_EXE")"
check "icon 128 has two images" is icon_images 2
check "its first image is 32x32 with 16 colours" is icon_image0 "32x32 colours=16 bits=4"
check "its second image is 16x16 with 16 colours" is icon_image1 "16x16 colours=16 bits=4"
check "menu 128 has one item" is menu_items 1
check "the item is the command Help with ID 65535, not a pop-up" is menu_item0 '"Help" id=65535 popup=0'

make_blocking_update
launch /SOURCE "$(windows_path "$update")" /SYSTEM "$(windows_path "$app")"
inspect main "$first_window_seconds"
check "the main window exists" test $? = 0
check "it is minimised" is iconic 1
check "it is not the active window" is foreground 0
check "its title is exactly Wendrake" is title '"Wendrake"'
check "it has a menu bar" is has_menu 1
check "its style is the overlapped window's, without the title bit" \
    test $(($(field style) & 0x00CF8000)) = $((0x00CF0000))
frame=$(field x_window)
icons_shown() { [ "$(x_icon_sizes "$frame")" = "32x32 16x16" ]; }
check "X shows the class icons at 32x32 and 16x16" wait_for 5 icons_shown

inspect restore
check "restored, it is no longer minimised" is iconic 0
check "restored, its title is still exactly Wendrake" is title '"Wendrake"'
# A menu bar takes a row between the caption and the client area.
rect=$(field window_rect)
client=$(field client_size)
IFS=, read -r left top right bottom <<<"$rect"
client_height=${client#*x}
check "restored, the frame holds caption, menu bar and client area ($rect, client $client)" \
    test $((bottom - top - client_height)) -ge 40

# Choosing Help with the mouse: X shows the menu bar at the top of the
# frame's X window (the caption is left to a window manager; there is none).
xdotool mousemove --window "$frame" 12 8 click 1
sleep 0.3
xdotool mousemove --window "$frame" 12 8 click 1
sleep 0.3
inspect command 65535
inspect ping
check "after choosing Help the window still answers" is answered 1
inspect main 1
check "after choosing Help the window is still there, titled Wendrake" is title '"Wendrake"'
check "after choosing Help the program still runs" app_running

inspect box 10
box=$(field x_window)
check "the box up is still the worker's" is text "\"$kestrune_missing\""
# Out of the frame's way for the picture.
xdotool windowmove "$box" 640 660
sleep 0.3
gui_screenshot window "$frame"

inspect box 10 ok
wait_exit 30
check "after OK the program ends with 0 (status: $app_status)" test "$app_status" = 0

finish
