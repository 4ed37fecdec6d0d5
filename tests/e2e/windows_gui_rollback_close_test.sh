#!/usr/bin/env bash
# Closing the main window while an update under /ROLLBACK copies a large
# file: the run stops at its next change and undoes what it did (the
# package's executable it replaced, the folder and file it made), and ends
# by itself.
source "$(dirname "$0")/../gui/lib.sh"
windows_only
gui_start

windows=$(wine_windows_dir)
app=$(gui_dir app)
update=$(gui_dir update)
package=$(gui_dir package)
logs=$(gui_dir logs)
mkdir -p "$app/CODE" "$update/Kestrune" "$update/Win/wdk-close"
printf 'old executable\r\n' >"$app/CODE/Kestrune.exe"
printf 'new executable\r\n' >"$package/Kestrune.exe"
head -c $((1024 << 20)) /dev/zero >"$update/Win/wdk-close/large.bin"
printf '[kestrune]\r\nSYSTEM=%s\\\r\n' "$(windows_path "$package")" >"$windows/rvasync.ini"
if [ "$(id -u)" = 0 ]; then chown -R "$wine_user:$wine_user" "$app" "$update" "$package" "$windows/rvasync.ini"; fi
old=$(sha256sum <"$app/CODE/Kestrune.exe")
log=$logs/run.log

launch /SOURCE "$(windows_path "$update")" /SYSTEM "$(windows_path "$app")" /ROLLBACK /QUIET \
    /LOG "$(windows_path "$log")"
wait_for "$first_window_seconds" grep -qs 'begin: Windows tree' "$log"
check "the run reaches the Windows tree" grep -qs 'begin: Windows tree' "$log"
inspect close
check "WM_CLOSE is posted to the main window" test $? = 0
wait_exit 120
check "the program ends by itself, saying every change was undone (status: $app_status)" test "$app_status" = 5
check "the replaced executable is the old one again" test "$(sha256sum <"$app/CODE/Kestrune.exe")" = "$old"
check "the folder the run made is gone" test ! -e "$windows/wdk-close"
check "no journal or kept file is left" \
    test -z "$(find "$app" "$windows" -maxdepth 2 \( -name '.wdk-journal~*' -o -name '.wdk-kept~*' \) -print)"
check "the log tells the undo" grep -q 'rolled back: 1 restored' "$log"
rm -f "$windows/rvasync.ini"
finish
