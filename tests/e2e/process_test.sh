#!/usr/bin/env bash
# Whole-process runs of the native program: what it prints, its exit
# status, and closing signals deferred until the worker has ended.
source "$(dirname "$0")/lib.sh"
native_only

run_wendrake "$scratch/err"
check "empty command line ends with 0" test "$status" = 0
check "empty command line prints the usage on standard error" grep -q '^Usage: wendrake /SOURCE' "$scratch/err"

# A blank argument is quoted, as on Windows, and so is text, not white space.
run_wendrake "$scratch/err" "   "
check "a blank argument is an unrecognised command line" \
    test "$(cat "$scratch/err")" = 'Wendrake: Invalid command line ""   ""'

run_wendrake "$scratch/err" /SOURCE x /FORCE "y z"
check "unrecognised command line ends with 0" test "$status" = 0
check "unrecognised command line shows one box" \
    test "$(cat "$scratch/err")" = 'Wendrake: Invalid command line "/FORCE "y z""'

mkdir -p "$scratch/update/Win" "$scratch/app/CODE" "$scratch/windows/system32"
echo "content" >"$scratch/update/Win/file.txt"
export WENDRAKE_WINDOWS_DIR="$scratch/windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$scratch/windows/system32"
run_wendrake "$scratch/err" /SOURCE "$scratch/update" /SYSTEM "$scratch/app"
check "valid command line ends with 0" test "$status" = 0
check "the worker ran" test "$(cat "$scratch/windows/file.txt" 2>/dev/null)" = content
check "a run without failures prints nothing" test ! -s "$scratch/err"

mkdir -p "$scratch/My Update/Win"
echo "spaced" >"$scratch/My Update/Win/spaced.txt"
run_wendrake "$scratch/err" /SOURCE "$scratch/My Update" /SYSTEM "$scratch/app"
check "a directory with a blank arrives whole" test "$(cat "$scratch/windows/spaced.txt" 2>/dev/null)" = spaced

# With standard error gone, a message box is lost but the update goes on.
mkdir -p "$scratch/gone/update/Kestrune/rvt" "$scratch/gone/update/Win" "$scratch/gone/app/CODE"
echo task >"$scratch/gone/update/Kestrune/rvt/t.txt"
echo win >"$scratch/gone/update/Win/after.txt"
printf '[kestrune]\r\nSYSTEM=%s\\CODE\r\ntask=%s\r\n' "$scratch/gone/app" "$scratch/gone/no/task" >"$scratch/windows/rvasync.ini"
check "a closed standard error neither stops nor fails the update" python3 - "$WENDRAKE_EXE" "$scratch/gone" <<'PY'
import os, subprocess, sys
exe, root = sys.argv[1], sys.argv[2]
read_end, write_end = os.pipe()
os.close(read_end)
status = subprocess.call([exe, "/SOURCE", root + "/update", "/SYSTEM", root + "/app"], stderr=write_end)
if status != 0:
    sys.exit("exit status %d" % status)
if not os.path.exists(os.environ["WENDRAKE_WINDOWS_DIR"] + "/after.txt"):
    sys.exit("the update stopped at the lost message")
PY
rm -f "$scratch/windows/rvasync.ini"

# The worker is held inside its first message box: standard error is a
# pipe that is already full. A close signal must not end the process then;
# once the pipe is drained the worker ends and so does the process.
mkdir -p "$scratch/update/Kestrune"
for signal in TERM INT HUP QUIT; do
    check "SIG$signal waits for the worker" python3 - "$WENDRAKE_EXE" "$signal" "$scratch" <<'PY'
import os, signal, sys, time
sys.dont_write_bytecode = True
sys.path.insert(0, os.environ["WENDRAKE_SOURCE_ROOT"] + "/tests/e2e")
from held_run import drain, start_held, wait_until_held
exe, name, scratch = sys.argv[1], sys.argv[2], sys.argv[3]
child, read_end = start_held([exe, "/SOURCE", scratch + "/update", "/SYSTEM", scratch + "/app"])
if not wait_until_held(child):
    sys.exit("the worker never reached its message box")
child.send_signal(getattr(signal, "SIG" + name))
time.sleep(0.5)
if child.poll() is not None:
    sys.exit("ended while the worker was held: %s" % child.returncode)
output = drain(read_end)
status = child.wait(timeout=60)
if status != 0:
    sys.exit("exit status %d" % status)
if b"Wendrake: Kestrune rvasync.ini file is missing or not properly configured\n" not in output:
    sys.exit("the worker's message is missing")
PY
done

finish
