#!/usr/bin/env bash
# The usage text and the version on Linux: /? and --help print the usage
# on standard output and do nothing else, --version prints the version the
# build was given; each ends with 0. With no arguments at all the usage
# goes to standard error. The manual page names the options, environment
# variables, signals, exit statuses and version that the program tells.
source "$(dirname "$0")/lib.sh"
native_only

mkdir -p "$scratch/update/Win" "$scratch/app/CODE" "$scratch/windows/system32"
echo content >"$scratch/update/Win/file.txt"
export WENDRAKE_WINDOWS_DIR="$scratch/windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$scratch/windows/system32"

for asked in "/?" "--help" "/SOURCE $scratch/update /? /SYSTEM $scratch/app" "--help /SOURCE $scratch/update /SYSTEM $scratch/app"; do
    status=0
    # shellcheck disable=SC2086
    "$WENDRAKE_EXE" $asked >"$scratch/out" 2>"$scratch/err" || status=$?
    check "$asked: ends with 0" test "$status" = 0
    check "$asked: the usage on standard output" grep -q '^Usage: wendrake /SOURCE <update directory> /SYSTEM' "$scratch/out"
    check "$asked: it names the new options" grep -q '/QUIET ' "$scratch/out"
    check "$asked: nothing on standard error" test ! -s "$scratch/err"
    check "$asked: nothing else done" test ! -e "$scratch/windows/file.txt"
done

status=0
"$WENDRAKE_EXE" --version >"$scratch/out" 2>"$scratch/err" || status=$?
check "--version ends with 0" test "$status" = 0
check "--version prints the build's version" test "$(cat "$scratch/out")" = "wendrake $WENDRAKE_VERSION"
check "--version prints nothing else" test ! -s "$scratch/err"
status=0
"$WENDRAKE_EXE" >"$scratch/out" 2>"$scratch/err" || status=$?
check "no arguments: ends as for a missing directory" test "$status" = 0
check "no arguments: the usage on standard error" grep -q '^Usage: wendrake /SOURCE' "$scratch/err"
check "no arguments: nothing on standard output" test ! -s "$scratch/out"

"$WENDRAKE_EXE" --help >"$scratch/help"
check "the manual page follows the program" python3 - "$scratch/help" "$WENDRAKE_SOURCE_ROOT/docs/wendrake.1" \
    "$WENDRAKE_VERSION" <<'PY'
import re
import sys

help_text, manual, version = open(sys.argv[1]).read(), open(sys.argv[2]).read(), sys.argv[3]


def help_section(title):
    """The names of a --help section's rows (the text before the meaning)."""
    body = help_text.split("\n" + title + "\n", 1)[1].split("\n\n", 1)[0]
    names = set()
    for line in body.splitlines():
        head = re.match(r"  (\S.*?)(?:  |$)", line)
        if head:
            names.update(n.split(" ")[0] for n in head.group(1).split(", "))
    return names


def manual_section(title):
    """The names that the .TP entries of a manual section stand for."""
    body = manual.split(".SH " + title + "\n", 1)[1].split("\n.SH ", 1)[0]
    names = set()
    for head in re.findall(r"^\.TP\n(.*)$", body, re.M):
        words = re.findall(r'"[^"]*"|\S+', head)[1:]
        names.update(w.rstrip(",") for w in words if not w.startswith('"'))
    return names


failures = []
for help_title, manual_title in [("Options:", "OPTIONS"), ("Environment:", "ENVIRONMENT"),
                                 ("Signals:", "SIGNALS"), ("Exit status, under /QUIET (otherwise 0):", "EXIT STATUS")]:
    told, documented = help_section(help_title), manual_section(manual_title)
    if told != documented:
        failures.append("%s: --help %s, manual %s" % (manual_title, sorted(told), sorted(documented)))
if not re.search(r'^\.TH WENDRAKE 1 "[^"]*" "Wendrake %s"' % re.escape(version), manual, re.M):
    failures.append("the manual page's .TH line does not give version %s" % version)
sys.exit("\n".join(failures) or None)
PY
finish
