#!/usr/bin/env bash
# Runs a Windows program under Wine: a prefix of the build's own, no debug
# output, and, where we are root, as an unprivileged user, because Wine run
# as root overwrites read-only files, which Windows never does.
#
# usage: run-wine.sh [--unix-lines] PROGRAM.exe [ARGS...]
#   --unix-lines: the program's standard output with LF line ends, not CR LF
#   (for readers of its text, such as the test list of a GoogleTest program)
# environment: WENDRAKE_WINEPREFIX (default: a prefix beside the program's
# build directory), WENDRAKE_WINE_USER (default 65534).
set -euo pipefail

unix_lines=
if [ "${1:-}" = --unix-lines ]; then
    unix_lines=1
    shift
fi
program=$1
shift
build_dir=$(cd "$(dirname "$program")" && pwd)
while [ "$build_dir" != / ] && [ ! -f "$build_dir/CMakeCache.txt" ]; do build_dir=$(dirname "$build_dir"); done
[ "$build_dir" = / ] && build_dir=$(cd "$(dirname "$program")" && pwd)
prefix=${WENDRAKE_WINEPREFIX:-$build_dir/wineprefix}
user=${WENDRAKE_WINE_USER:-65534}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

export WINEPREFIX=$prefix
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

as_user() {
    if [ "$(id -u)" = 0 ]; then
        setpriv --reuid="$user" --regid="$user" --clear-groups env HOME="$prefix/home" "$@"
    else
        env HOME="${HOME:-$prefix/home}" "$@"
    fi
}

# The first user makes the prefix; the others wait for it. Without an X
# display the null display driver stands in, so that windows can still be
# created and messages flow (nothing is drawn).
mkdir -p "$prefix"
if [ "$(id -u)" = 0 ]; then chown "$user:$user" "$prefix"; fi
(
    flock 9
    if [ ! -f "$prefix/.ready" ]; then
        mkdir -p "$prefix/home"
        if [ "$(id -u)" = 0 ]; then chown -R "$user:$user" "$prefix"; fi
        as_user "$wine" cmd /c exit >/dev/null 2>&1 || true
        touch "$prefix/.ready"
    fi
    if [ ! -f "$prefix/.graphics" ]; then
        as_user "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null 2>&1 || true
        # The desktop reads the setting when it starts: let this session end.
        as_user "$wineserver" -w || true
        touch "$prefix/.graphics"
    fi
) 9>"$prefix.lock"

if [ -n "$unix_lines" ]; then
    as_user "$wine" "$program" "$@" | sed 's/\r$//'
else
    as_user "$wine" "$program" "$@"
fi
