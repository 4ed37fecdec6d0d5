#!/usr/bin/env bash
# The status line on Linux: on a terminal (a pseudo-terminal here) it is
# drawn, fits the terminal, stands aside for each message, moves while a
# large file is copied and is erased at the end; under /QUIET, where TERM is
# unset or "dumb", or when standard error is a pipe or a file, none of it is
# written.
source "$(dirname "$0")/lib.sh"
native_only

mkdir -p "$scratch/update/Win/many" "$scratch/app/CODE" "$scratch/windows/system32"
for i in $(seq 1 100); do head -c 4096 /dev/zero >"$scratch/update/Win/many/file$i.bin"; done
export WENDRAKE_WINDOWS_DIR="$scratch/windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$scratch/windows/system32"

# on_terminal OUTPUT ARGS...: the program with a terminal of 60 columns as
# standard error (TERM as in the environment, else xterm); what it wrote
# there, as bytes, in OUTPUT, and each read's time and bytes in OUTPUT.times.
export TERM=${TERM:-xterm}
[ "$TERM" != dumb ] || export TERM=xterm
on_terminal() {
    python3 - "$1" "$WENDRAKE_EXE" "${@:2}" <<'PY'
import fcntl, os, pty, struct, subprocess, sys, termios, time
out, argv = sys.argv[1], sys.argv[2:]
times = []
leader, follower = pty.openpty()
fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 60, 0, 0))
child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=follower)
os.close(follower)
data = b""
while True:
    try:
        chunk = os.read(leader, 65536)
    except OSError:
        break
    if not chunk:
        break
    times.append((time.monotonic(), chunk))
    data += chunk
open(out, "wb").write(data)
with open(out + ".times", "w") as log:
    for when, chunk in times:
        log.write("%.3f %r\n" % (when, chunk))
sys.exit(child.wait())
PY
}
# What a person sees at the end: the lines as the terminal leaves them (a
# carriage return moves to the line's start, ESC [ K erases to its end).
screen() {
    python3 - "$1" <<'PY'
import re, sys
lines, line, column = [], "", 0
for part in re.split(r"(\r|\n|\x1b\[K)", open(sys.argv[1], "rb").read().decode("utf-8", "replace")):
    if part == "\n":
        lines.append(line)
        line, column = "", 0
    elif part == "\r":
        column = 0
    elif part == "\x1b[K":
        line = line[:column]
    else:
        line = line[:column] + part + line[column + len(part):]
        column += len(part)
lines.append(line)
print("\n".join(lines))
PY
}

on_terminal "$scratch/tty" /SOURCE "$scratch/update" /SYSTEM "$scratch/app"
check "on a terminal the run ends with 0" test $? = 0
# The first event is drawn at once; how far later redraws get depends on
# the machine's speed (the unit tests cover what they show).
check "a status line is drawn" grep -aqE $'\r\e\\[K[A-Za-z ]+: [0-9]+ files?, [0-9]' "$scratch/tty"
narrower_than() { # COLUMNS FILE: every stretch between line starts and erasures
    python3 -c 'import re, sys
parts = re.split(rb"\r|\n|\x1b\[K", open(sys.argv[2], "rb").read())
sys.exit(any(len(p) >= int(sys.argv[1]) for p in parts))' "$@"
}
check "no line is wider than the terminal" narrower_than 60 "$scratch/tty"
check "it is erased at the end" test "$(tail -c 4 "$scratch/tty" | od -An -c | tr -d ' ')" = '\r033[K'
check "nothing of it is left on the screen" test -z "$(screen "$scratch/tty" | tr -d '\n')"

# A message during the copy: the line stands aside, the message stays.
mkdir -p "$scratch/update/Kestrune"
on_terminal "$scratch/tty" /SOURCE "$scratch/update" /SYSTEM "$scratch/app"
check "a message erases the status line first" \
    grep -aq $'\r\e\\[KWendrake: Kestrune rvasync.ini file is missing or not properly configured\n' "$scratch/tty"
check "the message is all that stays on the screen" test "$(screen "$scratch/tty" | sed '/^$/d')" = \
    "Wendrake: Kestrune rvasync.ini file is missing or not properly configured"
rmdir "$scratch/update/Kestrune"

on_terminal "$scratch/tty" /SOURCE "$scratch/update" /SYSTEM "$scratch/app" /QUIET
check "under /QUIET nothing is drawn" test ! -s "$scratch/tty"
TERM=dumb on_terminal "$scratch/tty" /SOURCE "$scratch/update" /SYSTEM "$scratch/app"
check "under TERM=dumb nothing is drawn" test ! -s "$scratch/tty"
(unset TERM && on_terminal "$scratch/tty" /SOURCE "$scratch/update" /SYSTEM "$scratch/app")
check "without TERM nothing is drawn" test ! -s "$scratch/tty"

# A large file, expanded (1.5 GiB of blanks from 170 MiB of matches into
# the decoder's window, which starts as blanks): its bytes are seen moving
# while it is copied, the line drawn again about four times a second (a
# file copied ahead is named once it lands).
mkdir -p "$scratch/large/Win"
python3 - "$scratch/large/Win/big.bi_" <<'PY'
import struct, sys
groups = (3 << 29) // 144  # each: a flag byte of 8 matches, each 18 blanks from the window's start
with open(sys.argv[1], "wb") as out:
    out.write(b"SZDD\x88\xf0\x27\x33An" + struct.pack("<I", groups * 144) + (b"\x00" + b"\x00\x0f" * 8) * groups)
PY
on_terminal "$scratch/tty" /SOURCE "$scratch/large" /SYSTEM "$scratch/app"
check "a large file is seen moving while it is copied" python3 - "$scratch/tty.times" <<'PY'
import ast, re, sys
draws = []
for line in open(sys.argv[1]):
    when, chunk = line.split(" ", 1)
    for amount in re.findall(rb"\r\x1b\[KWindows tree: 0 files, ([0-9.]+ [KMG]iB)", ast.literal_eval(chunk)):
        draws.append((float(when), amount))
amounts = [a for _, a in draws]
if len(set(amounts)) < 2:
    sys.exit("the file's bytes were drawn %d times: %s" % (len(amounts), amounts))
gaps = sorted(b[0] - a[0] for a, b in zip(draws, draws[1:]))
if gaps[len(gaps) // 2] > 0.5:
    sys.exit("redrawn every %.2f s (median) during the copy" % gaps[len(gaps) // 2])
PY
rm -rf "$scratch/large" "$scratch/windows/big.bin"

"$WENDRAKE_EXE" /SOURCE "$scratch/update" /SYSTEM "$scratch/app" 2>&1 | cat >"$scratch/pipe"
check "nothing of it reaches a pipe" test ! -s "$scratch/pipe"
"$WENDRAKE_EXE" /SOURCE "$scratch/update" /SYSTEM "$scratch/app" 2>"$scratch/file"
check "nor a file" test ! -s "$scratch/file"
finish
