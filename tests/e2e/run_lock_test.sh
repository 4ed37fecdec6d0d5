#!/usr/bin/env bash
# The run lock between processes: a run waits for another that shares its
# installation, its Windows or its Windows system directory, logs the wait,
# gives up after /WAIT seconds (status 7, nothing done) and ends at once,
# nothing done (status 5), when closed while it waits. Two runs that share only the
# installation wait for each other too, and both land whole. Two runs into
# one log are told apart by the process id on each line.
source "$(dirname "$0")/lib.sh"
native_only

root="$scratch/root"
bash "$WENDRAKE_SOURCE_ROOT/scripts/prepare-example.sh" "$root"
mkdir -p "$root/other-windows/system32"
cp "$root/windows/"*.ini "$root/other-windows/"
check "the runs below" python3 - "$WENDRAKE_EXE" "$root" <<'PY'
import os
import re
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.environ["WENDRAKE_SOURCE_ROOT"] + "/tests/e2e")
from held_run import drain, start_held, wait_until_held

exe, root = sys.argv[1:]
app, log = root + "/app", root + "/run.log"
failures = []


def env_for(windows):
    return dict(os.environ, WENDRAKE_WINDOWS_DIR=windows, WENDRAKE_WINDOWS_SYSTEM_DIR=windows + "/system32")


def run(windows, *options, **popen):
    return subprocess.Popen([exe, "/SOURCE", root + "/update", "/SYSTEM", app, "/LOG", log, *options],
                            env=env_for(windows), stderr=subprocess.PIPE, text=True, **popen)


def expect(condition, what):
    if not condition:
        failures.append(what)


def untouched():
    return os.path.exists(app + "/CODE/Velkdll.dll") and not os.path.exists(root + "/other-windows/wendemo.ini")


def log_lines():
    return open(log).read().splitlines()


# The first run, on the example's Windows directory, is held in its first
# message box (a Kestrune tree that cannot be made), holding its locks.
os.makedirs(root + "/blocked", exist_ok=True)
with open(root + "/windows/rvasync.ini") as ini:
    config = ini.read()
with open(root + "/windows/rvasync.ini", "w") as ini:
    ini.write(re.sub(r"^task=.*$", "task=" + root + "/blocked/file/task", config, flags=re.M))
open(root + "/blocked/file", "w").close()
first, read_end = start_held([exe, "/SOURCE", root + "/update", "/SYSTEM", app, "/LOG", log],
                             env=env_for(root + "/windows"))
if not wait_until_held(first):
    sys.exit("the first run never reached its message box")
first_pid = first.pid

# Each of these runs shares only the installation with the first.
other = root + "/other-windows"
second = run(other, "/QUIET", "/WAIT", "0")
started = time.monotonic()
status, err = second.wait(timeout=30), second.stderr.read()
expect(status == 7, "/WAIT 0: status %s" % status)
expect(time.monotonic() - started < 2, "/WAIT 0 waited")
expect(err.startswith("Wendrake: Another run of Wendrake is updating " + app), "/WAIT 0: message %r" % err)
expect(untouched(), "/WAIT 0: something was done")

second = run(other, "/QUIET", "/WAIT", "2")
started = time.monotonic()
status = second.wait(timeout=30)
took = time.monotonic() - started
expect(status == 7, "/WAIT 2: status %s" % status)
expect(2 <= took < 4, "/WAIT 2 took %.1f s" % took)
expect(untouched(), "/WAIT 2: something was done")

second = run(other, "/QUIET")
time.sleep(1)
expect(second.poll() is None, "a run without /WAIT did not wait")
asked = time.monotonic()
second.send_signal(signal.SIGINT)
try:
    status = second.wait(timeout=5)
except subprocess.TimeoutExpired:
    second.kill()
    status = "still waiting 5 s after SIGINT"
expect(status == 5, "SIGINT while waiting: status %s" % status)
expect(time.monotonic() - asked < 1, "SIGINT while waiting ended the run late")
expect(untouched(), "SIGINT while waiting: something was done")
closed_pid = second.pid

# A run that waits, and then runs once the first has ended.
second = run(other, "/QUIET")
time.sleep(1)
expect(second.poll() is None and untouched(), "the last run did not wait")
drain(read_end)
expect(first.wait(timeout=60) == 0, "the first run did not end with 0")
expect(second.wait(timeout=60) == 0, "the last run did not end with 0 after the first")
for windows in (root + "/windows", other):
    expect(os.path.exists(windows + "/wendemo.ini") and os.path.exists(windows + "/system32/wendemo.dll"),
           "a run's Windows files are missing in " + windows)
expect(not os.path.exists(app + "/CODE/Velkdll.dll"), "the retired library is still there")

# The log: every line with a process id, each run's lines its own.
runs = {}
for line in log_lines():
    match = re.match(r"^\S+ \[(\d+)\] (.*)$", line)
    if not match:
        failures.append("a log line without a process id: %r" % line)
        continue
    runs.setdefault(int(match.group(1)), []).append(match.group(2))
expect(len(runs) == 5, "%d process ids in the log of 5 runs" % len(runs))
for pid, events in runs.items():
    expect(events[0].startswith("start: ") and events[-2].startswith("outcome: ") and
           events[-1].startswith("summary: "),
           "run %d: its lines are not one whole run: %r" % (pid, events))
expect(runs.get(first_pid, ["", ""])[-2] == "outcome: completed", "the first run's outcome")
closed = runs.get(closed_pid, [])
expect(any(e.startswith("lock: waiting for another run of ") and " since " in e for e in closed),
       "the wait was not logged: %r" % closed)
expect("lock: closed while waiting; nothing done" in closed, "the close was not logged: %r" % closed)
expect(closed[-2:-1] == ["outcome: stopped: closed while waiting for another run"], "closed: %r" % closed[-2:])
expect(closed[-1:] and closed[-1].endswith(", exit status 5"), "closed: %r" % closed[-1:])
expect(not any(e.startswith("begin: ") for e in closed), "the closed run began a stage")
last = runs.get(second.pid, [])
expect(any(re.match(r"lock: taken after \d+\.\d s$", e) for e in last), "the end of the wait was not logged")
expect(last[-2:-1] == ["outcome: completed"], "the last run's outcome: %r" % last[-2:])
sys.exit("\n".join(failures) or None)
PY
finish
