#!/usr/bin/env bash
# What the Windows tree copy meets in names, links and lengths, on both
# backends where both can hold it: names the ANSI code page has no letter
# for or that read as paths on Windows are refused, never copied under
# another name; a source folder past the length limit stops the update on
# both builds; under Wine, links planted at the temporaries' names and at
# target folders.
source "$(dirname "$0")/lib.sh"

as_program() { if [ "$WENDRAKE_BACKEND" = posix ]; then printf '%s' "$1"; else windows_path "$1"; fi; }
events() { tr -d '\r' <"$1" | cut -d' ' -f3-; }
# The text as an extended regular expression that matches it alone.
regex() { printf '%s' "$1" | sed 's/[][\\.^$*+?(){}|]/\\&/g'; }

if [ "$WENDRAKE_BACKEND" = posix ]; then
    windows="$scratch/windows"
    mkdir -p "$windows/system32"
    export WENDRAKE_WINDOWS_DIR="$windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$windows/system32"
else
    use_own_wineprefix
    run_wendrake "$scratch/err" /QUIET # makes the prefix
    windows=$(wine_windows_dir)
fi
# Names that would land outside the Windows directory if read as paths.
outside=$(dirname "$windows")

# update NAME...: a fresh update whose Win tree holds a.txt and the files
# named; runs it into the Windows directory and sets $status and $log.
update() {
    rm -rf "$scratch/root" "$windows"/a.txt "$windows"/*evil* "$outside"/evil.txt
    mkdir -p "$scratch/root/update/Win" "$scratch/root/app/CODE"
    echo "plain a" >"$scratch/root/update/Win/a.txt"
    # Where x\..\..\evil.txt leads from the Win tree.
    echo "outside the tree" >"$scratch/root/update/evil.txt"
    local name
    for name in "$@"; do
        mkdir -p "$(dirname "$scratch/root/update/Win/$name")"
        echo "$name" >"$scratch/root/update/Win/$name"
    done
    log="$scratch/root/run.log"
    wine_owns "$scratch/root"
    run_wendrake "$scratch/err" /QUIET /SOURCE "$(as_program "$scratch/root/update")" \
        /SYSTEM "$(as_program "$scratch/root/app")" /LOG "$(as_program "$log")"
}

# Each name beside a.txt: the message on Windows and natively ("" where the
# name is copied as it is: a POSIX name is bytes, there is no code page).
# The reason the log gives spells the name as the file system does.
while IFS='|' read -r name windows_message native_message reason; do
    [ -n "$name" ] || continue
    update "$name"
    expected=$native_message
    if [ "$WENDRAKE_BACKEND" = win32 ]; then expected=$windows_message; fi
    if [ -z "$expected" ]; then
        check "$name: copied as it is (status: $status)" test "$status" = 0
        check "$name: under its own name" test "$(cat "$windows/$name" 2>/dev/null)" = "$name"
    else
        check "$name: refused, the update stops (status: $status)" test "$status" = 1
        check "$name: as a source that cannot be opened" \
            grep -qE "^message: $(regex "$expected")( \(file: [^)]*\))? $(regex "(reason: $reason)")\$" <(events "$log")
    fi
    check "$name: a.txt is the update's a.txt" test "$(cat "$windows/a.txt")" = "plain a"
    check "$name: nothing lands outside the Windows directory" test ! -e "$outside/evil.txt"
    check "$name: nothing lands under another name" \
        test -z "$(cd "$windows" && find . -maxdepth 2 -newer "$scratch/root/update/Win/a.txt" -type f ! -name a.txt \
            ! -path "./$name")"
done <<'NAMES'
x＼..＼..＼evil.txt|Could not open source file x?..?..?evil.txt (-1)||the name has no exact form in the ANSI code page; on the disk it is x\xef\xbc\xbc..\xef\xbc\xbc..\xef\xbc\xbcevil.txt
y／..／..／evil.txt|Could not open source file y?..?..?evil.txt (-1)||the name has no exact form in the ANSI code page; on the disk it is y\xef\xbc\x8f..\xef\xbc\x8f..\xef\xbc\x8fevil.txt
ā.txt|Could not open source file ?.txt (-1)||the name has no exact form in the ANSI code page; on the disk it is \xc4\x81.txt
ā/inside.txt|Could not open source file ? (-1)||the name has no exact form in the ANSI code page; on the disk it is \xc4\x81
x\..\..\evil.txt|Could not open source file x\..\..\evil.txt (-1)|Could not open source file x\..\..\evil.txt (-1)|the name holds a path separator or a drive colon; on the disk it is x\..\..\evil.txt
c:evil.txt|Could not open source file c:evil.txt (-1)|Could not open source file c:evil.txt (-1)|the name holds a path separator or a drive colon; on the disk it is c:evil.txt
é.txt||
NAMES

# A source folder deeper than the limit: Windows cannot enter it, yet it is
# there, and both builds stop as for any path too long. Its target path
# fits; the Windows directory is shorter than the update's.
deep="$(printf 'd%.0s' $(seq 100))/$(printf 'e%.0s' $(seq 100))/$(printf 'f%.0s' $(seq 40))"
update "$deep/deep.txt"
source_dir=$(as_program "$scratch/root/update")\\Win\\$(printf '%s' "$deep" | tr / '\\')
check "a deep source folder stops the update (status: $status)" test "$status" = 1
check "with Path too long and the folder" grep -qxF "message: Path too long: ${source_dir:0:240}" <(events "$log")
check "and its file is not installed" test -z "$(find "$windows" -name deep.txt)"

if [ "$WENDRAKE_BACKEND" = win32 ]; then
    # Links planted at temporaries' names: one of a run that is gone (no
    # process has ID 3), and the fixed name earlier builds used. Each points
    # at a file outside the installation; a stale temporary of that run
    # is there too, and is removed.
    mkdir -p "$scratch/victims"
    echo "read-only victim" >"$scratch/victims/ro.txt"
    echo "writable victim" >"$scratch/victims/rw.txt"
    chmod 444 "$scratch/victims/ro.txt"
    ln -sfn "$scratch/victims/ro.txt" "$windows/.wdk~3-0"
    ln -sfn "$scratch/victims/rw.txt" "$windows/.wdk~3-1"
    ln -sfn "$scratch/victims/ro.txt" "$windows/.wdk~"
    ln -sfn "$scratch/nowhere.txt" "$windows/.wdk~3-2"
    echo "left by a killed run" >"$windows/.wdk~3-3"
    wine_owns "$scratch/victims"
    if [ "$(id -u)" = 0 ]; then chown -h "$wine_user:$wine_user" "$windows"/.wdk~*; fi
    update
    check "links at temporaries' names: the update completes (status: $status)" test "$status" = 0
    check "the read-only file a link pointed to is untouched" test "$(cat "$scratch/victims/ro.txt")" = \
        "read-only victim" -a "$(stat -c %a "$scratch/victims/ro.txt" 2>/dev/null)" = 444
    check "the writable one too" test "$(cat "$scratch/victims/rw.txt" 2>/dev/null)" = "writable victim"
    check "nothing is made where a dangling link points" test ! -e "$scratch/nowhere.txt"
    check "the links are left alone (Wine opens a link to a file through)" \
        test -L "$windows/.wdk~3-0" -a -L "$windows/.wdk~3-1" -a -L "$windows/.wdk~" -a -L "$windows/.wdk~3-2"
    check "the temporary of the run that is gone is removed" test ! -e "$windows/.wdk~3-3"
    rm -f "$windows"/.wdk~*

    # Target folders that are links: one to a folder of the account that
    # runs the update is followed; one to a folder of another account (Wine
    # shows a link's target's owner as the link's) counts as a folder that
    # cannot be made, and the update goes on. Under root the other account
    # is root; otherwise the Wine user runs as this account and owns both.
    if [ "$(id -u)" = 0 ]; then
        mkdir -p "$scratch/links/mine" "$scratch/links/other"
        chown "$wine_user:$wine_user" "$scratch/links/mine"
        chmod 777 "$scratch/links/other"
        ln -sfn "$scratch/links/mine" "$windows/wdk-mine"
        ln -sfn "$scratch/links/other" "$windows/wdk-other"
        update wdk-mine/m.txt wdk-other/o.txt
        check "folder links: the update completes past the folder it left out (status: $status)" test "$status" = 4
        check "a link to the running account's folder is followed" test "$(cat "$scratch/links/mine/m.txt")" = "wdk-mine/m.txt"
        check "one to another account's folder is not entered" test ! -e "$scratch/links/other/o.txt"
        check "and is told as a folder that cannot be made" grep -qE \
            '^message: Could not create target directory C:\\windows\\wdk-other\. \(reason: a link owned by S-1-5-7, not by the Administrators group, SYSTEM or the account running the update\)$' \
            <(events "$log")
        rm -f "$windows/wdk-mine" "$windows/wdk-other"
    else
        echo "folder links owned by another account: not run (needs root to make one)"
    fi
fi
finish
