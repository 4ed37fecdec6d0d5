# Checks and path forms shared by every test script. Source it.

# skip REASON: ends the script with the status CTest reports as skipped.
skip() {
    echo "SKIP: $*"
    exit 77
}

# A script that calls one of these on a line of its own is registered for
# that backend's build only (tests/CMakeLists.txt); run by hand in the other
# build, it skips.
native_only() { [ "${WENDRAKE_BACKEND:-}" = posix ] || skip "native backend only"; }
windows_only() { [ "${WENDRAKE_BACKEND:-}" = win32 ] || skip "Windows build only"; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
check() { # description, command...
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

# The Windows form of a path of this machine (Wine's Z: drive).
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

# C:\windows of the prefix in WENDRAKE_WINEPREFIX.
wine_windows_dir() { printf '%s/drive_c/windows' "$WENDRAKE_WINEPREFIX"; }

wine_user=${WENDRAKE_WINE_USER:-65534}
wineserver_program=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# As the user the wrapper runs Wine as, in the prefix in WENDRAKE_WINEPREFIX.
as_wine_user() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --reuid="$wine_user" --regid="$wine_user" --clear-groups \
            env HOME="$WENDRAKE_WINEPREFIX/home" WINEPREFIX="$WENDRAKE_WINEPREFIX" "$@"
    else
        env WINEPREFIX="$WENDRAKE_WINEPREFIX" "$@"
    fi
}

# Ends the server of the prefix in WENDRAKE_WINEPREFIX and waits until it is
# gone. Wine finds a prefix's server by the folder's device and inode number,
# which a prefix made later may be given: a script's server goes before its
# prefix does.
stop_wineserver() {
    if [ -n "${WENDRAKE_WINEPREFIX:-}" ] && [ -d "$WENDRAKE_WINEPREFIX" ]; then
        as_wine_user "$wineserver_program" -k 2>/dev/null || true
        as_wine_user "$wineserver_program" -w 2>/dev/null || true
    fi
    return 0
}
