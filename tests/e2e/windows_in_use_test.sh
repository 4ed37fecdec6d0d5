#!/usr/bin/env bash
# Files in use, under Wine, with a prefix of the script's own (its restart
# and its session settings are the script's alone): a target held open by
# another process with each sharing, a running executable and retired
# libraries in use. The program tries again while the limit lasts, then
# moves the old file aside or schedules the change for the restart, which
# `wineboot -r` then makes.
source "$(dirname "$0")/lib.sh"
windows_only
use_own_wineprefix
run_wendrake "$scratch/err"  # makes the prefix
windows=$(wine_windows_dir)
holder=$WENDRAKE_TOOLS/in_use_holder.exe
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
root=$scratch/root
mkdir -p "$root"

# One installation per case: CODE\Kestrune.exe old, the update's new, and
# the package's configuration pointing at the update's copy.
new_case() {
    case_dir=$root/$1
    code=$case_dir/app/CODE
    mkdir -p "$code" "$case_dir/update/Kestrune"
    cp "$holder" "$code/Kestrune.exe"
    { cat "$holder"; echo "new $1"; } >"$case_dir/update/Kestrune/Kestrune.exe"
    wine_owns "$case_dir"
    old_sum=$(sha256sum <"$code/Kestrune.exe")
    new_sum=$(sha256sum <"$case_dir/update/Kestrune/Kestrune.exe")
    printf '[kestrune]\r\nSYSTEM=%s\r\n' "$(windows_path "$case_dir/update/Kestrune")" >"$windows/rvasync.ini"
    wine_owns "$windows/rvasync.ini"
    log=$case_dir/run.log
}
# The case's update, with more arguments; $status its whole exit status.
# (Into a file, not a pipe: a wineserver started here would hold a pipe.)
update() {
    timeout 300 "$WENDRAKE_WINE" --unix-lines "$WENDRAKE_TOOLS/exit_status.exe" "$(windows_path "$WENDRAKE_EXE")" \
        /SOURCE "$(windows_path "$case_dir/update")" /SYSTEM "$(windows_path "$case_dir/app")" \
        /LOG "$(windows_path "$log")" "$@" >"$scratch/status" 2>"$scratch/err" || true
    status=$(cat "$scratch/status")
}
is_old() { [ "$(sha256sum <"$1")" = "$old_sum" ]; }
is_new() { [ "$(sha256sum <"$1")" = "$new_sum" ]; }
dot_files() { find "$code" -maxdepth 1 -name "$1*" -printf '%f\n'; }
logged() { grep -qF -- "$1" "$log"; }

# hold MODE FILE SECONDS: the holder started and its file held; it lets go
# when its ready file goes (release) or the time has passed.
hold() {
    ready=$case_dir/ready-$RANDOM
    "$WENDRAKE_WINE" "$holder" "$1" "$(windows_path "$2")" "$(windows_path "$ready")" "$3" &
    holder_pid=$!
    for _ in $(seq 1 600); do
        [ -e "$ready" ] && return 0
        kill -0 "$holder_pid" 2>/dev/null || break
        sleep 0.05
    done
    fail "the holder did not take $2"
}
release() {
    rm -f "$1"
    wait "$2" || true
}
# The restart's operations, one a line: the source, a tab, and "!" and the
# target (replaced), or nothing (deleted).
pending_operations() {
    as_wine_user env WINEDEBUG=-all "$wine64" reg query \
        'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null |
        sed -n 's/^ *PendingFileRenameOperations *REG_MULTI_SZ *//p' | tr -d '\r' | sed 's/\\0/\n/g' | paste - -
}
# pending SOURCE [TARGET]: the restart is to rename SOURCE to TARGET, or to
# delete SOURCE; paths of this machine.
pending() {
    local want
    want=$(printf '\\??\\%s\t%s' "$(windows_path "$1")" "${2:+!\\??\\$(windows_path "$2")}")
    pending_operations | grep -qixF -- "$want"
}

# The holder lets go within the limit (once the program has met it): the
# file is replaced as usual, after the first refusal and its end are logged.
new_case free_in_time
hold hold-r "$code/Kestrune.exe" 120
(
    for _ in $(seq 1 1200); do
        grep -qs "trying again" "$log" && break
        sleep 0.05
    done
    sleep 1 && rm -f "$ready"
) &
update /QUIET /RETRY 30
wait "$holder_pid" || true
check "held for 1 s of 30: completed" test "$status" = 0
check "held for 1 s of 30: the new bytes" is_new "$code/Kestrune.exe"
check "held for 1 s of 30: the first refusal logged" \
    logged "in use: $(windows_path "$code")\\Kestrune.exe, trying again for up to 30 s (reason: "
check "held for 1 s of 30: found free" grep -qE 'in use: .*Kestrune\.exe, free after [0-9.]+ s$' "$log"
check "held for 1 s of 30: counted as a copy" logged "end: Kestrune refresh, completed: 1 file copied,"
check "held for 1 s of 30: nothing left beside it" test -z "$(dot_files .wdk)"

# Held past the limit, with each sharing: where the holder lets the file be
# renamed (delete sharing) it is moved aside; else the new file waits for
# the restart under a dot name, the old one stays, and the exit status
# says a restart is due (under /QUIET; without it 0).
declare -A restart_cases=()
for row in "hold-r /QUIET 3010 restart" "hold-rw - 0 restart" "hold-rwd /QUIET 0 aside"; do
    read -r mode quiet want how <<<"$row"
    new_case "$mode"
    hold "$mode" "$code/Kestrune.exe" 120
    # hold-r's run also has a report that cannot be written: a warning,
    # which would be 4, and the restart that is due wins.
    extra=()
    if [ "$mode" = hold-r ]; then extra=(/REPORT "$(windows_path "$case_dir/no/such/run.json")"); fi
    if [ "$quiet" = - ]; then update /RETRY 0; else update "$quiet" /RETRY 1 "${extra[@]}"; fi
    check "$mode: exit status $want" test "$status" = "$want"
    if [ "$mode" = hold-r ]; then
        check "$mode: the warning is logged, and 3010 stands for it" logged "warning: Could not write report "
    fi
    if [ "$how" = restart ]; then
        staged=$(dot_files .wdk-new~)
        check "$mode: the old bytes stay until the restart" is_old "$code/Kestrune.exe"
        check "$mode: the new ones wait beside them" test -n "$staged" -a -f "$code/$staged"
        [ -n "$staged" ] && check "$mode: under a dot name, with the new bytes" is_new "$code/$staged"
        check "$mode: the restart is to put them in place" pending "$code/$staged" "$code/Kestrune.exe"
        check "$mode: logged" logged "in use: $(windows_path "$code")\\Kestrune.exe, replaced at restart"
        check "$mode: counted" grep -qE "end: Kestrune refresh, completed: [0-9]+ bytes written, 1 replaced at restart$" "$log"
        restart_cases[$mode]=$code
    else
        aside=$(dot_files .wdk-old~)
        check "$mode: the new bytes under the name" is_new "$code/Kestrune.exe"
        check "$mode: the old ones moved aside" test -n "$aside"
        [ -n "$aside" ] && check "$mode: under a dot name" is_old "$code/$aside"
        check "$mode: the old ones deleted at restart" pending "$code/$aside"
        check "$mode: logged" logged "in use: $(windows_path "$code")\\Kestrune.exe, moved aside"
        check "$mode: counted" grep -qE "end: Kestrune refresh, completed: 1 file copied, [0-9]+ bytes written, 1 moved aside$" "$log"
        restart_cases[$mode]=$code
    fi
    if [ "$quiet" = - ]; then
        check "$mode, /RETRY 0: the refusal logged without waiting" \
            grep -qE "in use: .*Kestrune\.exe \(reason: [^)]+\)$" "$log"
    fi
    check "$mode: the update went on" logged "outcome: completed"
    release "$ready" "$holder_pid"
done

# A later run, with the file free and newer bytes, replaces it at once and
# cancels the earlier run's replacement, which would put the older file
# over it at the restart.
case_dir=$root/hold-r code=$case_dir/app/CODE log=$case_dir/run.log
printf 'newer' >>"$case_dir/update/Kestrune/Kestrune.exe"
new_sum=$(sha256sum <"$case_dir/update/Kestrune/Kestrune.exe")
printf '[kestrune]\r\nSYSTEM=%s\r\n' "$(windows_path "$case_dir/update/Kestrune")" >"$windows/rvasync.ini"
update /QUIET
check "hold-r, a later run once free: completed" test "$status" = 0
check "hold-r, a later run once free: the newer bytes" is_new "$code/Kestrune.exe"
check "hold-r, a later run once free: the earlier replacement's file gone" test -z "$(dot_files .wdk)"

# A running Kestrune.exe: moved aside, the new one under its name, the old
# process still running; a later run, once it has ended, deletes the old.
new_case running
ready=$case_dir/ready-run
"$WENDRAKE_WINE" "$code/Kestrune.exe" run - "$(windows_path "$ready")" 120 &
running_pid=$!
for _ in $(seq 1 600); do [ -e "$ready" ] && break; sleep 0.05; done
update /QUIET /RETRY 1
aside=$(dot_files .wdk-old~)
check "running: completed" test "$status" = 0
check "running: the new bytes under the name" is_new "$code/Kestrune.exe"
check "running: the old image moved aside" test -n "$aside"
[ -n "$aside" ] && check "running: under a dot name, its old bytes" is_old "$code/$aside"
check "running: the old process still runs" kill -0 "$running_pid"
check "running: logged" logged "in use: $(windows_path "$code")\\Kestrune.exe, moved aside"
release "$ready" "$running_pid"
update /QUIET /RETRY 1
check "running, a later run once it has ended: completed" test "$status" = 0
check "running, a later run once it has ended: the old image deleted" test -z "$(dot_files .wdk-old~)"

# Retired libraries in use: one loaded (renamed aside, deleted at restart),
# one held without delete sharing (deleted at restart under its name).
new_case retired
rm "$case_dir/update/Kestrune/Kestrune.exe"
rmdir "$case_dir/update/Kestrune"
cp "$holder" "$code/Velkdll.dll"
echo held >"$code/VelkD32.dll"
wine_owns "$code"
hold load "$code/Velkdll.dll" 120
loaded_ready=$ready loaded_pid=$holder_pid
hold hold-rw "$code/VelkD32.dll" 120
update /QUIET /RETRY 1
aside=$(dot_files .wdk-old~)
check "retired in use: a restart is due" test "$status" = 3010
check "retired in use: the loaded one's name is free" test ! -e "$code/Velkdll.dll"
check "retired in use: the loaded one moved aside" test -n "$aside"
check "retired in use: and deleted at restart" pending "$code/$aside"
check "retired in use: the held one deleted at restart" pending "$code/VelkD32.dll"
check "retired in use: logged" logged "in use: $(windows_path "$code")\\Velkdll.dll, moved aside"
check "retired in use: logged" logged "in use: $(windows_path "$code")\\VelkD32.dll, deleted at restart"
check "retired in use: counted" logged "end: retired libraries, completed: 1 moved aside, 1 deleted at restart"
release "$loaded_ready" "$loaded_pid"
release "$ready" "$holder_pid"
restart_cases[retired]=$code

# The restart, with every holder gone: Wine's wineboot makes the renames
# and deletions scheduled.
stop_wineserver
as_wine_user env WINEDEBUG=-all "$wine64" wineboot -r >/dev/null 2>&1 || true
stop_wineserver
check "after the restart: nothing is pending" test -z "$(pending_operations)"
for mode in hold-r hold-rw; do
    code=${restart_cases[$mode]}
    new_sum=$(sha256sum <"$root/$mode/update/Kestrune/Kestrune.exe")
    check "$mode, after the restart: the newest bytes under the name" is_new "$code/Kestrune.exe"
    check "$mode, after the restart: nothing left beside it" test -z "$(dot_files .wdk)"
done
code=${restart_cases[hold-rwd]}
check "hold-rwd, after the restart: the old file deleted" test -z "$(dot_files .wdk)"
code=${restart_cases[retired]}
check "retired in use, after the restart: both gone" test -z "$(ls -A "$code" | grep -iv '^Kestrune\.exe$')"
finish
