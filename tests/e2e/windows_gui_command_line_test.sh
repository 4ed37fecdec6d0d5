#!/usr/bin/env bash
# An unrecognised command line under Wine: one message box naming it and no
# main window; after OK the program ends with 0.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
gui_start

launch /FOO
inspect box "$first_window_seconds"
check "a message box comes up" test $? = 0
check "one box only" is boxes 1
check "its caption is Wendrake" is caption '"Wendrake"'
check "it names the command line" is text '"Invalid command line \"/FOO\""'
check "it has only OK" is buttons 1
check "it shows the error icon" is icon error
box_alone_then_ok

finish
