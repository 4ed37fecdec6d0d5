#!/usr/bin/env bash
# Unattended runs of the program of this build (/QUIET, /LOG): the exit
# status tells the outcome, the log tells the run, and on Windows no box is
# ever shown (a box there would wait here until the time-out). The example
# update must give the same log on both backends.
source "$(dirname "$0")/lib.sh"

# events LOG: the log's lines without their time stamps and process ids,
# the elapsed time of a summary line as T.
events() { tr -d '\r' <"$1" | cut -d' ' -f3- | sed -E 's/^(summary: .*, elapsed )[0-9]+\.[0-9]{3} s/\1T s/'; }
stamped() {
    ! tr -d '\r' <"$1" |
        grep -vqE '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}[+-][0-9]{2}:[0-9]{2} \[[0-9]+\] '
}

lay_out_example
log="$scratch/logs/example.log"

run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /QUIET /LOG "$(as_program "$log")"
check "the example update completes with 0 (status: $status)" test "$status" = 0
check "and shows no message" test ! -s "$scratch/err"
check "every log line has a local ISO 8601 time stamp and the process id" stamped "$log"
check "the log begins with the version" grep -qxE 'start: Wendrake [0-9]+\.[0-9]+\.[0-9]+' <(events "$log" | head -n1)
check "then the command line" grep -qxF "command line: /SOURCE $update /SYSTEM $app /QUIET /LOG $(as_program "$log")" \
    <(events "$log")
check "and the four directories" test "$(events "$log" | sed -n '3,6p' | cut -d: -f1 | tr '\n' ,)" = \
    "source directory,system directory,Windows directory,Windows system directory,"
check "each stage with what it did, and the outcome, as on both backends" \
    diff -u "$(dirname "$0")/example_update.log" <(events "$log" | tail -n +7)

# A stopped update: the Kestrune package is in the update, its
# configuration file is not.
rm -f "$windows/rvasync.ini"
run_wendrake "$scratch/err" /QUIET /SOURCE "$update" /SYSTEM "$app" /LOG "$(as_program "$log")"
check "an update stopped before it changed anything ends with 5 (status: $status)" test "$status" = 5
kestrune="Kestrune rvasync.ini file is missing or not properly configured"
nothing="0 new, 0 replaced, 0 expanded, 0 unchanged, 0 kept, 0 deleted, 0 bytes, elapsed T s"
check "the log names the failure" test "$(events "$log" | tail -n 5 | tr '\n' '|')" = \
    "begin: Kestrune refresh|message: $kestrune|end: Kestrune refresh, stopped: nothing done|outcome: stopped: $kestrune|summary: $nothing, exit status 5|"
check "the second run is appended to the first" test "$(events "$log" | grep -c '^start: ')" = 2
if [ "$WENDRAKE_BACKEND" = posix ]; then
    check "the message still reaches standard error" test "$(cat "$scratch/err")" = "Wendrake: $kestrune"
fi

run_wendrake "$scratch/err" /QUIET /SOURCE "$update" /FORCE /LOG "$(as_program "$log")"
check "a refused command line ends with 2 (status: $status)" test "$status" = 2
check "and is logged" test "$(events "$log" | tail -n 2 | head -n 1)" = \
    "outcome: stopped: Invalid command line \"/FORCE /LOG $(as_program "$log")\""

for missing in "/SOURCE $update" "/SYSTEM $app" ""; do
    # shellcheck disable=SC2086
    run_wendrake "$scratch/err" $missing /LOG "$(as_program "$log")" /QUIET
    check "a missing directory ends with 3 (${missing:-none given}; status: $status)" test "$status" = 3
done
check "and is logged" test "$(events "$log" | tail -n 2 | tr '\n' '|')" = \
    "outcome: stopped: no system directory given|summary: $nothing, exit status 3|"

run_wendrake "$scratch/err" /QUIET /SOURCE "$update" /SYSTEM "$app" /LOG "$(as_program "$scratch/no/such/run.log")"
check "a log that cannot be opened does not stop the update (status: $status)" test "$status" = 5

if [ "$WENDRAKE_BACKEND" = posix ]; then
    # Without /QUIET: today's statuses, the boxes as lines on standard error.
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app"
    check "without /QUIET a stopped update ends with 0" test "$status" = 0
    run_wendrake "$scratch/err" /SOURCE "$update" /FORCE
    check "without /QUIET a refused command line ends with 0" test "$status" = 0
    run_wendrake "$scratch/err" /SOURCE "$update" /SYSTEM "$app" /LOG "$scratch/no/such/run.log"
    check "a log that cannot be opened is one message" test "$(cat "$scratch/err")" = \
        "Wendrake: Could not open log file $scratch/no/such/run.log: No such file or directory"$'\n'"Wendrake: $kestrune"

    echo "keep me" >"$scratch/precious"
    ln -s "$scratch/precious" "$scratch/logs/link.log"
    run_wendrake "$scratch/err" /QUIET /SOURCE "$update" /SYSTEM "$app" /LOG "$scratch/logs/link.log"
    check "a log is never written through a symbolic link" test "$(cat "$scratch/precious")" = "keep me"
    check "such a log is refused" grep -qF "Could not open log file $scratch/logs/link.log" "$scratch/err"
    # Killed while its message waits on a full standard error: every line
    # written so far is whole, the message's too.
    check "a killed run leaves a log of whole lines" python3 - "$WENDRAKE_EXE" "$update" "$app" "$scratch/logs/killed.log" <<'PY'
import os, re, signal, sys
sys.dont_write_bytecode = True
sys.path.insert(0, os.environ["WENDRAKE_SOURCE_ROOT"] + "/tests/e2e")
from held_run import start_held, wait_until_held
exe, update, app, log = sys.argv[1:]
child, read_end = start_held([exe, "/SOURCE", update, "/SYSTEM", app, "/LOG", log])
wait_until_held(child)
child.send_signal(signal.SIGKILL)
child.wait()
text = open(log).read()
stamp = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d \[\d+\] \S")
lines = text.split("\n")
if lines[-1] != "" or not all(stamp.match(line) for line in lines[:-1]):
    sys.exit("torn or unstamped lines: %r" % text)
if not lines[-2].endswith(" message: Kestrune rvasync.ini file is missing or not properly configured"):
    sys.exit("the last line is not the message: %r" % lines[-2])
PY
    mkfifo "$scratch/logs/fifo.log"
    run_wendrake "$scratch/err" /QUIET /SOURCE "$update" /SYSTEM "$app" /LOG "$scratch/logs/fifo.log"
    check "a FIFO as the log is refused without waiting (status: $status)" test "$status" = 5
fi
finish
