#!/usr/bin/env bash
# The Windows program under Wine, killed at varied moments while it
# replaces a large installed file, and while it merges a definition into a
# large installed profile file: the file must be its old bytes or its new
# ones every time, and the next run installs it and cleans up.
source "$(dirname "$0")/lib.sh"
windows_only
use_own_wineprefix
run_wendrake "$scratch/err"  # makes the prefix
windows=$(wine_windows_dir)
root=$scratch/root
mkdir -p "$root/update/Win/system" "$root/app/CODE"
head -c $((256 << 20)) /dev/urandom >"$root/old.bin"
head -c $((256 << 20)) /dev/urandom >"$root/update/Win/wdk-big.bin"
wine_owns "$root"
old=$(sha256sum <"$root/old.bin" | cut -d' ' -f1)
new=$(sha256sum <"$root/update/Win/wdk-big.bin" | cut -d' ' -f1)
installed() { sha256sum <"$windows/wdk-big.bin" | cut -d' ' -f1; }
# A temporary in the folder: each run names its own (.wdk~, its tag, a number).
staged_in() { compgen -G "$1/.wdk~*" >/dev/null; }
arguments=(/SOURCE "$(windows_path "$root/update")" /SYSTEM "$(windows_path "$root/app")")

install_old() {
    cp "$root/old.bin" "$windows/wdk-big.bin"
    wine_owns "$windows/wdk-big.bin"
}

install_old
run_wendrake "$scratch/err" "${arguments[@]}"
check "an uninterrupted run replaces the file" test "$(installed)" = "$new"

# Each kill comes a little later after the copy was seen to begin (its
# temporary file appeared). The wait is for that, or for the run's end, and
# not for as long as an earlier run took: under load Wine may take longer
# to start the program than that whole run did.
mid_copy=0
for delay in 0 0.01 0.02 0.04 0.07 0.1 0.15 0.25; do
    install_old
    timeout 300 "$WENDRAKE_WINE" "$WENDRAKE_EXE" "${arguments[@]}" 2>/dev/null &
    runner=$!
    until staged_in "$windows" || ! kill -0 "$runner" 2>/dev/null; do sleep 0.01; done
    sleep "$delay"
    if pid=$(wine_program_pid); then kill -KILL "$pid"; fi
    wait "$runner" 2>/dev/null || true
    got=$(installed)
    check "killed ${delay} s into the copy: the installed file is its old or its new bytes" \
        test "$got" = "$old" -o "$got" = "$new"
    if staged_in "$windows"; then mid_copy=$((mid_copy + 1)); fi
done
echo "kills that met the copy under way: $mid_copy of 8"
check "at least one kill met the copy under way" test "$mid_copy" -gt 0
install_old
run_wendrake "$scratch/err" "${arguments[@]}"
check "the next run replaces the file" test "$(installed)" = "$new"
check "and removes the temporaries the kills left" bash -c "! compgen -G '$windows/.wdk~*'"

# The merge's three values land together in one staged copy that KERNEL32
# writes: after a kill of the program or of its whole Wine (wineserver -k)
# the file is its old bytes or those of a whole merge, and the next run
# merges what the kill left undone and leaves no staged file.
merge=$scratch/merge
mkdir -p "$merge/update" "$merge/app/SYSTEM" "$merge/app/CODE"
printf '[Terminator1]\r\nPIPE=|\r\n[Terminator2]\r\nPIPE=2\r\n[Terminator3]\r\nPIPE=3\r\n' >"$merge/update/SEG_TERM.INI"
python3 -c '
import sys
lines = ["[Terminator1]", "TAB=t", "[Keys]"] + ["key%06d=value %d" % (i, i) for i in range(200000)]
lines += ["[Terminator2]", "TAB=2", "[Terminator3]", "TAB=3"]
open(sys.argv[1], "w", newline="").write("\r\n".join(lines) + "\r\n")
' "$merge/old.ini"
profile=$merge/app/SYSTEM/SEG_TERM.INI
merge_arguments=(/SOURCE "$(windows_path "$merge/update")" /SYSTEM "$(windows_path "$merge/app")"
    /LOG "$(windows_path "$merge/run.log")")
install_old_profile() {
    cp "$merge/old.ini" "$profile"
    rm -f "$merge/run.log"
    wine_owns "$merge"
}
profile_hash() { sha256sum <"$profile" | cut -d' ' -f1; }
# Milliseconds from the log's begin of the merge to its end.
merge_took() {
    python3 -c '
import datetime, sys
times = {}
for line in open(sys.argv[1]):
    for what in ("begin", "end"):
        if (" %s: delimiter merge" % what) in line:
            times[what] = datetime.datetime.fromisoformat(line.split(" ")[0])
print(int((times["end"] - times["begin"]).total_seconds() * 1000))
' "$merge/run.log"
}
staged_left() { test -n "$(find "$merge/app/SYSTEM" -name '.wdk~*')"; }

old_profile=$(sha256sum <"$merge/old.ini" | cut -d' ' -f1)
install_old_profile
run_wendrake "$scratch/err" "${merge_arguments[@]}"
merged_profile=$(profile_hash)
check "an uninterrupted run merges the definition" test "$(grep -ac '^PIPE=' "$profile")" = 3
merge_ms=$(merge_took)
echo "the merge took $merge_ms ms"
mid_merge=0
for step in 0 1 2 3 4 5 6 7 8 9; do
    delay=$(awk -v ms="$merge_ms" -v s="$step" 'BEGIN { printf "%.3f", ms * s / 8000 }')
    how=SIGKILL
    if [ $((step % 2)) = 1 ]; then how="wineserver -k"; fi
    install_old_profile
    timeout 300 "$WENDRAKE_WINE" "$WENDRAKE_EXE" "${merge_arguments[@]}" 2>/dev/null &
    runner=$!
    until grep -qs 'begin: delimiter merge' "$merge/run.log" || ! kill -0 "$runner" 2>/dev/null; do sleep 0.005; done
    sleep "$delay"
    if [ "$how" = SIGKILL ]; then
        if pid=$(wine_program_pid); then kill -KILL "$pid"; fi
    else
        as_wine_user "$wineserver_program" -k 2>/dev/null || true
    fi
    wait "$runner" 2>/dev/null || true
    got=$(profile_hash)
    check "$how ${delay} s into the merge: the profile file is its old bytes or the merged ones" \
        test "$got" = "$old_profile" -o "$got" = "$merged_profile"
    if ! grep -qs 'end: delimiter merge' "$merge/run.log"; then mid_merge=$((mid_merge + 1)); fi
    if [ "$got" != "$merged_profile" ] || staged_left; then
        rm -f "$merge/run.log"
        run_wendrake "$scratch/err" "${merge_arguments[@]}"
        check "$how ${delay} s into the merge: the next run merges the definition" \
            test "$(profile_hash)" = "$merged_profile"
        check "$how ${delay} s into the merge: and leaves no staged file" eval '! staged_left'
    fi
done
echo "kills that met the merge under way: $mid_merge of 10"
check "at least one kill met the merge under way" test "$mid_merge" -gt 0
finish
