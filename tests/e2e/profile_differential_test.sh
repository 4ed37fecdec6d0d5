#!/usr/bin/env bash
# Runs the profile-file case list through the native probe and through the
# Windows probe under Wine (the real KERNEL32 functions) and compares every
# line: reads byte for byte, writes by what a reader sees afterwards (Wine
# rewrites whole files, so their bytes are not comparable).
#
# environment: WENDRAKE_TOOLS (the native tools), WENDRAKE_SOURCE_ROOT,
# WENDRAKE_WINE, WENDRAKE_WINDOWS_TOOLS (the Windows build's tests/ folder).
set -euo pipefail
source "$(dirname "$0")/checks.sh"
native_only

root=${WENDRAKE_SOURCE_ROOT:?}
cases=$root/tests/fixtures/profile/cases.txt
native_probe=$(realpath -m "$WENDRAKE_TOOLS/profile_probe")
windows_probe=$(realpath -m "${WENDRAKE_WINDOWS_TOOLS:?}/profile_probe.exe")
[ -f "$windows_probe" ] || skip "no $windows_probe (set WENDRAKE_WINDOWS_BUILD)"

work=$(mktemp -d "${TMPDIR:-/tmp}/profile_diff.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/native/windows" "$work/wine"
cp "$cases" "$work/cases.txt"
if [ "$(id -u)" = 0 ]; then chown -R "${WENDRAKE_WINE_USER:-65534}" "$work/wine" "$work/cases.txt"; fi
chmod 755 "$work"

(cd "$work/native" && WENDRAKE_WINDOWS_DIR=$work/native/windows "$native_probe" "$work/cases.txt" "$work/native" \
    >"$work/native.txt") || { echo "native probe failed"; exit 1; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }
(cd "$work/wine" && "$WENDRAKE_WINE" "$windows_probe" "$(winpath "$work/cases.txt")" "$(winpath "$work/wine")") \
    | tr -d '\r' >"$work/wine.txt" || { echo "Windows probe failed"; exit 1; }

# Where we differ from Wine on purpose: ID, then the native line and Wine's.
declare -A native_expected wine_expected reason
reason[differs.device_name]="DOS device names are ordinary files here; under Windows nul.ini is the NUL device"
native_expected[differs.device_name]='differs.device_name ret=1 buf="v\0"'
wine_expected[differs.device_name]='differs.device_name ret=4 buf="NONE\0"'
reason[differs.utf8_best_fit]="characters code page 1252 lacks become '?'; Windows picks a look-alike (U+03A9 gives O)"
native_expected[differs.utf8_best_fit]='differs.utf8_best_fit ret=1 buf="?\0"'
wine_expected[differs.utf8_best_fit]='differs.utf8_best_fit ret=1 buf="O\0"'

failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

mapfile -t native_lines <"$work/native.txt"
mapfile -t wine_lines <"$work/wine.txt"
[ "${#native_lines[@]}" = "${#wine_lines[@]}" ] || fail "line counts: native ${#native_lines[@]}, Wine ${#wine_lines[@]}"
[ "${#native_lines[@]}" -gt 0 ] || fail "no output"
for i in "${!native_lines[@]}"; do
    n=${native_lines[$i]}
    w=${wine_lines[$i]:-}
    id=${n%% *}
    if [ -n "${reason[$id]:-}" ]; then
        [ "$n" = "${native_expected[$id]}" ] || fail "$id (${reason[$id]}): native gave: $n"
        [ "$w" = "${wine_expected[$id]}" ] || fail "$id (${reason[$id]}): Wine gave: $w"
    elif [ "$n" != "$w" ]; then
        fail "$id"$'\n'"  native: $n"$'\n'"  Wine:   $w"
    fi
done
for id in "${!reason[@]}"; do
    grep -q "^$id " "$work/native.txt" || fail "$id: no such case"
done

echo "${#native_lines[@]} results compared, $failures failed"
[ "$failures" = 0 ]
