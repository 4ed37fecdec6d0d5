#!/usr/bin/env bash
# /? under Wine: one box with the usage text and the information icon, no
# main window, and nothing else; after OK the program ends with 0. The text
# is laid out for a box: one option a line, nothing lined up in columns.
# /VERSION and --version: the version in such a box.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
gui_start

launch /?
inspect box "$first_window_seconds"
check "a box comes up" test $? = 0
check "one box only" is boxes 1
check "its caption is Wendrake" is caption '"Wendrake"'
check "it holds the usage" grep -q '^text="Usage: wendrake /SOURCE <update directory> /SYSTEM' <<<"$report"
check "it names the new options" grep -q '/QUIET' <<<"$(field text)"
check "one option a line" grep -qF '\n/WAIT <seconds>: wait at most' <<<"$(field text)"
check "nothing lined up with blanks" test -z "$(grep -F '  ' <<<"$(field text)")"
check "it has only OK" is buttons 1
check "it shows the information icon" is icon information
box_alone_then_ok

for asked in /VERSION --version; do
    launch "$asked"
    inspect box "$first_window_seconds"
    check "$asked: a box comes up" test $? = 0
    check "$asked: it tells the version" is text "\"Wendrake $WENDRAKE_VERSION\""
    check "$asked: it shows the information icon" is icon information
    box_alone_then_ok
done

finish
