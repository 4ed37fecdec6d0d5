# Shared by the end-to-end scripts: runs of the built program on either
# backend, and small checks. Source it; the scripts run under CTest with
# WENDRAKE_BACKEND, WENDRAKE_EXE, WENDRAKE_TOOLS, WENDRAKE_SOURCE_ROOT and
# WENDRAKE_WINE set.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# A scratch folder, removed at exit; readable and writable by the user Wine
# runs as.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wendrake-e2e.XXXXXX")
chmod 755 "$scratch"
# A wineserver of the script's own prefix may still be saving it when the
# script ends: try again until it has let go.
remove_scratch() {
    local tries=50
    if [ "${WENDRAKE_WINEPREFIX:-}" = "$scratch/prefix" ]; then stop_wineserver; fi
    chmod -R u+w "$scratch" 2>/dev/null || true
    until rm -rf "$scratch" 2>/dev/null || [ "$tries" -eq 0 ]; do
        sleep 0.2
        tries=$((tries - 1))
    done
    [ ! -e "$scratch" ] || echo "could not remove $scratch" >&2
}
trap remove_scratch EXIT
wine_owns() { [ "$(id -u)" = 0 ] && chown -R 65534:65534 "$@" || true; }

# Native runs of run_wendrake as an ordinary user (65534) when the script
# runs as root, as Wine's always are; the files they need are to be given
# to that user with wine_owns.
as_ordinary_user() { if [ "$(id -u)" = 0 ]; then wendrake_user=65534; fi; }

# as_program PATH: the path as the program under test names it.
as_program() { if [ "$WENDRAKE_BACKEND" = posix ]; then printf '%s' "$1"; else windows_path "$1"; fi; }

# lay_out_example: the example installation and update in $root (below
# $scratch), with $scratch/logs for logs, both the program's user's; sets
# $root, $windows (the Windows directory, natively exported as the
# program's), $update and $app (as the program names them). Under Wine the
# script's own prefix is made and used.
lay_out_example() {
    root="$scratch/root"
    mkdir -p "$scratch/logs"
    if [ "$WENDRAKE_BACKEND" = posix ]; then
        windows="$root/windows"
        bash "$WENDRAKE_SOURCE_ROOT/scripts/prepare-example.sh" "$root"
        export WENDRAKE_WINDOWS_DIR="$windows" WENDRAKE_WINDOWS_SYSTEM_DIR="$windows/system32"
    else
        use_own_wineprefix
        run_wendrake "$scratch/err" /QUIET # makes the prefix
        windows=$(wine_windows_dir)
        bash "$WENDRAKE_SOURCE_ROOT/scripts/prepare-example.sh" "$root" "$windows" "$(windows_path "$root")"
    fi
    wine_owns "$root" "$scratch/logs"
    update=$(as_program "$root/update")
    app=$(as_program "$root/app")
}

# The Windows program's process under the script's own prefix, by its
# environment; fails when there is none.
wine_program_pid() {
    local pid
    for pid in $(pgrep -f 'wendrake\.exe' || true); do
        if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WENDRAKE_WINEPREFIX"; then
            echo "$pid"
            return 0
        fi
    done
    return 1
}

# A prefix of this script's own, so that its C:\windows is ours alone.
use_own_wineprefix() {
    export WENDRAKE_WINEPREFIX="$scratch/prefix"
}

# run_wendrake STDERR_FILE ARGS...: the program with the given arguments,
# bounded in time; sets $status to its exit status. Natively it runs as the
# user $wendrake_user when that is set (by as_ordinary_user), under Wine always as
# Wine's user.
run_wendrake() {
    local errors=$1
    shift
    status=0
    if [ "$WENDRAKE_BACKEND" = posix ]; then
        timeout 120 ${wendrake_user:+setpriv --reuid="$wendrake_user" --regid="$wendrake_user" --clear-groups} \
            "$WENDRAKE_EXE" "$@" 2>"$errors" || status=$?
    else
        timeout 300 "$WENDRAKE_WINE" "$WENDRAKE_EXE" "$@" 2>"$errors" || status=$?
    fi
}

# start_wendrake ARGS...: the program in the background, as run_wendrake
# runs it, its standard error dropped; sets $runner for kill_wendrake.
start_wendrake() {
    if [ "$WENDRAKE_BACKEND" = posix ]; then
        ${wendrake_user:+setpriv --reuid="$wendrake_user" --regid="$wendrake_user" --clear-groups} \
            "$WENDRAKE_EXE" "$@" 2>/dev/null &
    else
        timeout 300 "$WENDRAKE_WINE" "$WENDRAKE_EXE" "$@" 2>/dev/null &
    fi
    runner=$!
}

# wait_for_line FILE TEXT: until FILE holds TEXT, for at most 10 s.
wait_for_line() {
    for _ in $(seq 1 2000); do
        grep -qs "$2" "$1" && return 0
        sleep 0.005
    done
    return 1
}

# kill_wendrake: SIGKILL to the program start_wendrake started (under Wine
# to the program's own process), once it has ended.
kill_wendrake() {
    local pid
    if [ "$WENDRAKE_BACKEND" = posix ]; then
        kill -KILL "$runner" 2>/dev/null || true
    elif pid=$(wine_program_pid); then
        kill -KILL "$pid"
    fi
    wait "$runner" 2>/dev/null || true
}

# save_example: the laid-out example kept in $pristine (and the Windows
# directory's files of it aside, where that directory is Wine's own), for
# reset_example to lay it out again as it was.
save_example() {
    pristine=$scratch/pristine
    windows_saved=$scratch/windows-saved
    rm -rf "$pristine" "$windows_saved"
    cp -a "$root" "$pristine"
    mkdir -p "$windows_saved"
    cp -a "$windows/rvasync.ini" "$windows/MORIVANT.ini" "$windows_saved/"
}
reset_example() {
    rm -rf "$root"
    cp -a "$pristine" "$root"
    rm -rf "$windows/wendemo.ini" "$windows/system/wendemo.dll" "$windows/system32/wendemo.dll" "$windows/wdk-tree"
    cp -a "$windows_saved"/*.ini "$windows/"
    wine_owns "$root" "$windows/rvasync.ini" "$windows/MORIVANT.ini"
}
