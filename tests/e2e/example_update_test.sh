#!/usr/bin/env bash
# The bundled example update applied by the program of this build: on
# Windows under Wine, with the prefix's own C:\windows as the Windows
# directory. Both backends must leave the same files.
source "$(dirname "$0")/lib.sh"

root="$scratch/root"
if [ "$WENDRAKE_BACKEND" = posix ]; then
    windows="$root/windows"
    bash "$WENDRAKE_SOURCE_ROOT/scripts/prepare-example.sh" "$root"
    export WENDRAKE_WINDOWS_DIR="$windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$windows/system32"
    run_wendrake "$scratch/err" /SOURCE "$root/update" /SYSTEM "$root/app"
else
    use_own_wineprefix
    run_wendrake "$scratch/err"  # makes the prefix
    windows=$(wine_windows_dir)
    bash "$WENDRAKE_SOURCE_ROOT/scripts/prepare-example.sh" "$root" "$windows" "$(windows_path "$root")"
    wine_owns "$root"
    run_wendrake "$scratch/err" /SOURCE "$(windows_path "$root/update")" /SYSTEM "$(windows_path "$root/app")"
fi
check "exit status 0" test "$status" = 0
check "no message" test ! -s "$scratch/err"

{
    (cd "$root" && find app -type f -printf '%s %p\n')
    for file in wendemo.ini system/wendemo.dll system32/wendemo.dll; do
        [ -f "$windows/$file" ] && printf '%s windows/%s\n' "$(stat -c %s "$windows/$file")" "$file"
    done
} | sort -k2 >"$scratch/listing"
check "the installation holds what the example update brings" \
    diff -u "$(dirname "$0")/example_update.expected" "$scratch/listing"
check "an existing settings file is kept" grep -q Navy "$root/app/Kestrune/settings/colors.set"
check "the new delimiter is merged into all three sections" \
    test "$(grep -c '^PIPE=' "$root/app/SYSTEM/SEG_TERM.INI")" = 3
check "the compressed file is expanded" cmp -s "$WENDRAKE_SOURCE_ROOT/examples/update/Kestrune/rvt/weekly.tsk" \
    "$root/app/Kestrune/task/weekly.tsk"
finish
