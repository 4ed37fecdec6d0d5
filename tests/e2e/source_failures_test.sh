#!/usr/bin/env bash
# What an administrator meets when the update is not what it should be, on
# both backends and run as an ordinary user: a /SOURCE that is not there
# ends the run before anything is done (status 3, nothing deleted), and an
# update file that cannot be read is told with the reason of its own open,
# not with the absence of its compressed twin, and named by its full path
# in the log.
source "$(dirname "$0")/lib.sh"

events() { tr -d '\r' <"$1" | cut -d' ' -f3-; }

as_ordinary_user
lay_out_example
log="$scratch/logs/run.log"

run_wendrake "$scratch/err" /SOURCE "$(as_program "$root/no-such-update")" /SYSTEM "$app" /QUIET \
    /LOG "$(as_program "$log")"
check "a missing /SOURCE ends with 3 (status: $status)" test "$status" = 3
check "the retired libraries are left" test -f "$root/app/CODE/Velkdll.dll" -a -f "$root/app/CODE/VelkD32.dll"
check "no stage began" test "$(events "$log" | grep -c '^begin: ')" = 0
check "the log tells which directory and why" \
    grep -qF "message: The source directory $(as_program "$root/no-such-update") cannot be used: " <(events "$log")
check "and the outcome" grep -q '^outcome: stopped: The source directory ' <(events "$log")
rm -f "$log"

chmod 000 "$root/update/Win/wendemo.ini"
run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /QUIET /LOG "$(as_program "$log")"
check "an unreadable update file stops the update (status: $status)" test "$status" = 1
line=$(events "$log" | grep '^message: ' || true)
check "its message keeps its text" grep -q '^message: Could not open source file wendemo.ini (-1) ' <<<"$line"
check "the log names it by its full path" \
    grep -qF "(file: $update\\Win\\wendemo.ini)" <<<"$line"
if [ "$WENDRAKE_BACKEND" = posix ]; then
    check "with the reason of its open: $line" grep -qF '(reason: Permission denied)' <<<"$line"
else
    check "with the reason of its open: $line" grep -qiE '\(reason: [^)]*denied' <<<"$line"
fi
finish
