#!/usr/bin/env bash
# The usage text and the version on Linux: /? and --help print the usage
# on standard output and do nothing else, --version prints the version the
# build was given; each ends with 0.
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
finish
