#!/usr/bin/env bash
# Update scenarios that show message boxes, run by the Windows program under
# Wine, each box read and dismissed with OK as a person would, and by the
# native program: both must show the same messages and leave the same files.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
native_exe=${WENDRAKE_NATIVE_EXE:?}
[ -x "$native_exe" ] || skip "no native program at $native_exe (set WENDRAKE_NATIVE_BUILD)"
gui_start

# ini FILE LINE...: a profile file with CRLF line ends.
ini() {
    local file=$1
    shift
    printf '%s\r\n' "$@" >"$file"
}

# lay_out SCENARIO ROOT WINDIR NAMED: the update and the installation below
# ROOT, the configuration files in WINDIR; NAMED is ROOT as the program
# under test names it.
lay_out() {
    local scenario=$1 root=$2 windir=$3 named=$4
    mkdir -p "$root/update" "$root/app/CODE" "$root/app/SYSTEM" "$root/package"
    echo old >"$root/app/CODE/Velkdll.dll"
    echo old >"$root/app/CODE/VelkD32.dll"
    echo "new executable" >"$root/package/Kestrune.exe"
    rm -rf "$windir/rvasync.ini" "$windir/RVASYNC.INI" "$windir/MORIVANT.ini" "$windir"/wdk-* "$windir"/system/wdk-* "$windir"/system32/wdk-*
    case $scenario in
    missing-configuration)
        mkdir -p "$root/update/Kestrune/rvt" "$root/update/Win"
        echo task >"$root/update/Kestrune/rvt/t.txt"
        echo win >"$root/update/Win/wdk-never.txt"
        ;;
    windows-tree-copy-fails)
        mkdir -p "$root/update/Win/system" "$windir/wdk-blocked.txt"
        echo first >"$root/update/Win/wdk-a.txt"
        echo blocked >"$root/update/Win/wdk-blocked.txt"
        echo system >"$root/update/Win/system/wdk-system.txt"
        ;;
    target-directory-cannot-be-made)
        mkdir -p "$root/update/Kestrune/rvt" "$root/update/Kestrune/rvp"
        echo task >"$root/update/Kestrune/rvt/t.txt"
        echo script >"$root/update/Kestrune/rvp/p.txt"
        ini "$windir/rvasync.ini" "[kestrune]" "SYSTEM=$named\\package" "task=$named\\missing\\task" \
            "script=$named\\script"
        ;;
    planted-links)
        mkdir -p "$root/update/Win"
        echo new >"$root/update/Win/wdk-linked.txt"
        echo new >"$root/update/Win/wdk-dangling.txt"
        echo "not the update's" >"$root/victim.txt"
        ln -s "$root/victim.txt" "$windir/wdk-linked.txt"
        ln -s "$root/planted.txt" "$windir/wdk-dangling.txt"
        ini "$root/update/SEG_TERM.INI" "[Terminator1]" "PIPE=|" "[Terminator2]" "PIPE=2" "[Terminator3]" "PIPE=3"
        ini "$root/outside.ini" "[Terminator1]" "TAB=t"
        ln -s "$root/outside.ini" "$root/app/SYSTEM/SEG_TERM.INI"
        ;;
    dangling-profile-link)
        ini "$root/update/SEG_TERM.INI" "[Terminator1]" "PIPE=|" "[Terminator2]" "PIPE=2" "[Terminator3]" "PIPE=3"
        ln -s "$root/planted.ini" "$root/app/SYSTEM/SEG_TERM.INI"
        ;;
    source-loops)
        mkdir -p "$root/update/Kestrune/rvt/sub"
        echo task >"$root/update/Kestrune/rvt/t.txt"
        echo inner >"$root/update/Kestrune/rvt/sub/inner.txt"
        ln -s . "$root/update/Kestrune/rvt/self"
        ln -s .. "$root/update/Kestrune/rvt/sub/up"
        ini "$windir/rvasync.ini" "[kestrune]" "SYSTEM=$named\\package" "task=$named\\task"
        ;;
    names-read-as-paths)
        # Wine lists a POSIX name as it is, backslashes and all.
        mkdir -p "$root/update/Win"
        echo evil >"$root/update/Win/wdk-x\\..\\..\\evil.txt"
        echo "outside the tree" >"$root/update/evil.txt"
        ;;
    fifo-source)
        mkdir -p "$root/update/Win"
        mkfifo "$root/update/Win/wdk-fifo.txt"
        ;;
    executable-cannot-be-copied)
        mkdir -p "$root/update/Kestrune/rvt"
        echo task >"$root/update/Kestrune/rvt/t.txt"
        ini "$windir/rvasync.ini" "[kestrune]" "SYSTEM=$named\\nowhere" "task=$named\\task"
        ;;
    letter-case)
        # Every name the program and the update use, spelt otherwise than
        # the installed one: the installed files are the ones written.
        mkdir -p "$root/update/kestrune/RVT" "$root/update/kestrune/rvs" "$root/update/win" \
            "$root/task" "$root/settings"
        echo task >"$root/update/kestrune/RVT/T.TXT"
        echo "old task" >"$root/task/t.txt"
        echo "new colors" >"$root/update/kestrune/rvs/COLORS.SET"
        echo "old colors" >"$root/settings/colors.set"
        echo new >"$root/update/win/wdk-Case.TXT"
        echo old >"$windir/wdk-case.txt"
        echo "new setup" >"$root/update/win/wdk-SETUP.EXE"
        (cd "$root/update/win" && mscompress wdk-SETUP.EXE && rm wdk-SETUP.EXE)
        echo "old setup" >"$windir/wdk-setup.exe"
        mv "$root/app/CODE/Velkdll.dll" "$root/app/CODE/VELKDLL.DLL"
        mv "$root/app/CODE/VelkD32.dll" "$root/app/CODE/velkd32.dll"
        ini "$root/update/seg_term.ini" "[Terminator1]" "PIPE=|" "[Terminator2]" "PIPE=2" "[Terminator3]" "PIPE=3"
        ini "$root/app/SYSTEM/seg_term.ini" "[Terminator1]" "TAB=t"
        ini "$windir/RVASYNC.INI" "[kestrune]" "SYSTEM=$named\\PACKAGE" "task=$named\\TASK" \
            "settings=$named\\Settings"
        ;;
    esac
}

# What a scenario leaves: every file below ROOT but the update, and the
# scenario's own files in the Windows directories.
leaves() {
    local root=$1 windir=$2 sysdir=$3
    (cd "$root" && find . -path ./update -prune -o -path ./windows -prune -o -type f -printf '%s %P\n')
    for file in "$windir"/wdk-* "$windir"/system/wdk-* "$sysdir"/wdk-*; do
        [ -f "$file" ] && printf '%s %s\n' "$(stat -c %s "$file")" "${file#"$windir"/}" | sed 's| system32/| SYSTEM32/|'
    done
    return 0
}

# The messages with the folders of the run replaced by ROOT and WINDIR and
# every backslash as a slash, so both programs' texts compare.
normalise() { # ROOT-AS-NAMED WINDIR-AS-NAMED < messages
    python3 -c '
import sys
root, windir = sys.argv[1], sys.argv[2]
for line in sys.stdin.read().splitlines():
    for old, new in ((windir, "WINDIR"), (root, "ROOT")):
        at = line.lower().find(old.lower())
        while at >= 0:
            line = line[:at] + new + line[at + len(old):]
            at = line.lower().find(old.lower())
    print(line.replace("\\", "/"))
' "$1" "$2"
}

# The text field of a box report, unescaped.
box_text() { field text | python3 -c 'import sys; t = sys.stdin.read().strip()[1:-1]; print(t.replace("\\\"", "\"").replace("\\\\", "\\"))'; }

run_native() { # SCENARIO
    local root="$gui_scratch/native-$1"
    mkdir -p "$root/windows/system32"
    lay_out "$1" "$root" "$root/windows" "$root"
    local status=0
    WENDRAKE_WINDOWS_DIR="$root/windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$root/windows/system32" \
        timeout 60 "$native_exe" /SOURCE "$root/update" /SYSTEM "$root/app" 2>"$root.err" || status=$?
    check "$1: the native program ends with 0" test "$status" = 0
    sed -n 's/^Wendrake: //p' "$root.err" | normalise "$root" "$root/windows" >"$gui_scratch/native-$1.messages"
    leaves "$root" "$root/windows" "$root/windows/system32" | sort -k2 >"$gui_scratch/native-$1.files"
}

run_windows() { # SCENARIO
    local root="$gui_scratch/windows-$1" windir
    windir=$(wine_windows_dir)
    mkdir -p "$root"
    lay_out "$1" "$root" "$windir" "$(windows_path "$root")"
    if [ "$(id -u)" = 0 ]; then chown -R "$wine_user:$wine_user" "$root" "$windir"/wdk-* 2>/dev/null; fi
    launch /SOURCE "$(windows_path "$root/update")" /SYSTEM "$(windows_path "$root/app")"
    : >"$root.boxes"
    local rounds=0
    while app_running && [ "$rounds" -lt 12 ]; do
        rounds=$((rounds + 1))
        if inspect box 5 ok >/dev/null && is dismissed 1; then box_text >>"$root.boxes"; fi
    done
    wait_exit 30
    check "$1: the Windows program ends with 0 (status: $app_status)" test "$app_status" = 0
    normalise "$(windows_path "$root")" 'C:\windows' <"$root.boxes" >"$gui_scratch/windows-$1.messages"
    leaves "$root" "$windir" "$windir/system32" | sort -k2 >"$gui_scratch/windows-$1.files"
}

# scenario NAME EXPECTED-MESSAGE...: the messages as normalised, with every
# error code shown as (N).
scenario() {
    local name=$1
    shift
    run_native "$name"
    run_windows "$name"
    check "$name: the native program shows what it should" \
        diff <(if [ $# -gt 0 ]; then printf '%s\n' "$@"; fi) <(sed -E 's/\(-?[0-9]+\)$/(N)/' "$gui_scratch/native-$name.messages")
    check "$name: both programs show the same messages" \
        diff "$gui_scratch/native-$name.messages" "$gui_scratch/windows-$name.messages"
    check "$name: both programs leave the same files" \
        diff "$gui_scratch/native-$name.files" "$gui_scratch/windows-$name.files"
}

scenario missing-configuration \
    "Kestrune rvasync.ini file is missing or not properly configured"
scenario windows-tree-copy-fails \
    "Could not open target file WINDIR/wdk-blocked.txt (N)"
scenario target-directory-cannot-be-made \
    "Could not create target directory ROOT/missing/task."
# A link at a target, or at the installed profile file, is replaced, never
# written through; links back up the source tree are not followed; a FIFO
# is refused without waiting.
scenario planted-links
scenario dangling-profile-link
scenario source-loops
for side in native windows; do
    check "planted-links: $side: the file a link pointed to is untouched" \
        grep -qx "not the update's" "$gui_scratch/$side-planted-links/victim.txt"
    check "planted-links: $side: nothing made where a dangling link pointed" \
        test ! -e "$gui_scratch/$side-planted-links/planted.txt"
    installed="$gui_scratch/$side-planted-links/app/SYSTEM/SEG_TERM.INI"
    check "planted-links: $side: the profile file a link stood for is now a file of its own" \
        test -f "$installed" -a ! -L "$installed"
    check "planted-links: $side: it holds the old definition and the merged one" \
        diff <(printf '%s\n' "TAB=t" "PIPE=|" "PIPE=2" "PIPE=3") <(tr -d '\r' <"$installed" | grep =)
    check "planted-links: $side: the file the profile link pointed to is untouched" \
        diff <(printf '[Terminator1]\r\nTAB=t\r\n') "$gui_scratch/$side-planted-links/outside.ini"
    installed="$gui_scratch/$side-dangling-profile-link/app/SYSTEM/SEG_TERM.INI"
    check "dangling-profile-link: $side: a file of its own holds the merged definition" \
        diff <(printf '%s\n' "PIPE=|" "PIPE=2" "PIPE=3") <(test -f "$installed" -a ! -L "$installed" && tr -d '\r' <"$installed" | grep =)
    check "dangling-profile-link: $side: nothing made where the link pointed" \
        test ! -e "$gui_scratch/$side-dangling-profile-link/planted.ini"
    check "source-loops: $side: the tree is copied once, without the links back" \
        diff <(printf '%s\n' "5 task/t.txt" "6 task/sub/inner.txt") \
        <(grep ' task/' "$gui_scratch/$side-source-loops.files" | sort)
done
scenario names-read-as-paths \
    "Could not open source file wdk-x/../../evil.txt (N)"
scenario fifo-source \
    "Could not open source file wdk-fifo.txt (N)"
scenario executable-cannot-be-copied \
    "Could not open source file ROOT/nowhere/Kestrune.exe (N)"
scenario letter-case
for side in native windows; do
    files="$gui_scratch/$side-letter-case.files"
    for kept in "11 settings/colors.set" "5 task/t.txt" "4 wdk-case.txt" "10 wdk-setup.exe"; do
        check "letter-case: $side: ${kept#* } is the file written" grep -qx "$kept" "$files"
    done
    for gone in settings/COLORS.SET TASK/T.TXT task/T.TXT app/SYSTEM/SEG_TERM.INI wdk-Case.TXT wdk-SETUP.EXE \
        app/CODE/VELKDLL.DLL app/CODE/velkd32.dll; do
        check "letter-case: $side: no $gone" bash -c "! grep -q ' $gone\$' '$files'"
    done
done

finish
