#!/usr/bin/env bash
# An unrecognised command line under Wine: one message box naming it and no
# main window; after OK the program ends with 0.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
gui_start

launch /FOO
inspect box 20
check "a message box comes up" test $? = 0
check "one box only" is boxes 1
check "its caption is Wendrake" is caption '"Wendrake"'
check "it names the command line" is text '"Invalid command line \"/FOO\""'
check "it has only OK" is buttons 1
check "it shows the error icon" is icon error
inspect absent 1
check "there is no main window" test $? = 0

inspect box 5 ok
check "OK dismisses the box" is dismissed 1
wait_exit 30
check "the program ends with 0 (status: $app_status)" test "$app_status" = 0

finish
