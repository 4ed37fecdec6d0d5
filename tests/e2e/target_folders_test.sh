#!/usr/bin/env bash
# Target folders as an account that can write the installation, but is not
# the one running the update, would turn them: a folder renamed away and
# replaced by a link to a folder outside while its files are copied, and
# links planted at a folder's name before the run, owned by that account,
# by root or by the running user. Nothing may land outside.
source "$(dirname "$0")/lib.sh"
native_only
[ "$(id -u)" = 0 ] || skip "acting as two accounts needs root"

other=65534    # the account that writes the installation
stranger=65533 # an account that neither runs the update nor is root

# layout NAME OWNER: an installation below $scratch/NAME owned by OWNER,
# with an update of one Win\sub file and one top file, and an empty
# folder outside.
layout() {
    root=$scratch/$1
    mkdir -p "$root/update/Win/sub" "$root/app/CODE" "$root/windows/system32" "$root/outside"
    echo sub >"$root/update/Win/sub/f.txt"
    echo top >"$root/update/Win/top.txt"
    chown -R "$2:$2" "$root"
}
# apply [PREFIX...]: the program on $root, its messages in $root.err.
apply() {
    WENDRAKE_WINDOWS_DIR="$root/windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$root/windows/system32" \
        timeout 120 "$@" "$WENDRAKE_EXE" /SOURCE "$root/update" /SYSTEM "$root/app" 2>"$root.err" || true
}
as() { echo setpriv --reuid="$1" --regid="$1" --clear-groups; }
outside_empty() { test -z "$(ls -A "$root/outside")"; }
not_entered() { grep -q "Could not create target directory .*sub\.\$" "$root.err"; }

# ---- the folder swapped for a link while its files are copied ---------------
# The account that writes the installation renames <windows>/sub away the
# moment the program has made it and puts a link to the outside folder in
# its place. The folder held by the program takes every file, or, where the
# swap came between the folder's making and its open, the link is refused.
cat >"$scratch/swap.py" <<'EOF'
import os, stat, sys, time
sub, outside = sys.argv[1], sys.argv[2]
end = time.monotonic() + 60
while time.monotonic() < end:
    try:
        if stat.S_ISDIR(os.lstat(sub).st_mode):
            break
    except FileNotFoundError:
        pass
os.rename(sub, sub + ".moved")
os.symlink(outside, sub)
EOF
files=3000
mkdir -p "$scratch/race-update/Win/sub"
for i in $(seq 1 $files); do echo "$i" >"$scratch/race-update/Win/sub/f$i.txt"; done
rounds=8
for threads in 0 4; do
    landed_whole=0
    for round in $(seq 1 $rounds); do
        layout "race-$threads-$round" "$other"
        rm -rf "$root/update" && cp -r "$scratch/race-update" "$root/update"
        $(as "$other") /usr/bin/python3 "$scratch/swap.py" "$root/windows/sub" "$root/outside" &
        swapper=$!
        sleep 0.05
        apply env WENDRAKE_COPY_THREADS=$threads
        wait $swapper || true
        landed=$(find "$root/windows/sub.moved" -type f 2>/dev/null | wc -l)
        check "swapped, $threads helpers, round $round: nothing outside" outside_empty
        check "swapped, $threads helpers, round $round: every file in the folder held, or the link refused" \
            test "$landed" = $files -o \( "$landed" = 0 -a -n "$(not_entered && echo refused)" \)
        if [ "$landed" = $files ]; then landed_whole=$((landed_whole + 1)); fi
    done
    echo "rounds whose files all landed in the folder moved away, $threads helpers: $landed_whole of $rounds"
done

# ---- links planted at the folder's name before the run ----------------------
# runner link-owner installation-owner followed
while read -r runner owner installer followed; do
    label="run by $runner, a link owned by $owner in an installation of $installer"
    layout "link-$runner-$owner-$installer" "$installer"
    mkdir "$root/linked"
    chown "$runner:$runner" "$root/linked" "$root/windows"
    ln -s "$root/linked" "$root/windows/sub"
    chown -h "$owner:$owner" "$root/windows/sub"
    if [ "$runner" = 0 ]; then apply; else apply $(as "$runner"); fi
    check "$label: the rest of the tree is installed" test -f "$root/windows/top.txt"
    if [ "$followed" = yes ]; then
        check "$label: followed" test -f "$root/linked/f.txt"
        check "$label: nothing told" test ! -s "$root.err"
    else
        check "$label: not entered" test -z "$(ls -A "$root/linked")"
        check "$label: told as a folder that cannot be made" not_entered
    fi
    check "$label: nothing outside" outside_empty
done <<EOF
0 $other 0 no
0 $other $other no
0 0 $other yes
$other $other $other yes
$other 0 $other yes
$other $stranger $other no
EOF

finish
