# Shared by the scripts that run the Windows build under Wine on a virtual
# X display: the display, a Wine prefix of the script's own, the program
# started in the background and watched from outside, and small checks.
# Source it from a script that CTest runs with WENDRAKE_BACKEND,
# WENDRAKE_EXE, WENDRAKE_TOOLS and WENDRAKE_WINE set.
#
# Optional: WENDRAKE_SCREENSHOTS=DIR writes the pictures that gui_screenshot
# is asked for into DIR.
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/../e2e/checks.sh"

gui_scratch=
xvfb_pid=
app_pid=

gui_cleanup() {
    [ -n "$app_pid" ] && kill -- -"$app_pid" 2>/dev/null
    if [ "$failures" -gt 0 ] && [ -s "$gui_scratch/app.log" ]; then
        echo "what the program printed:" >&2
        sed 's/^/    /' "$gui_scratch/app.log" >&2
    fi
    stop_wineserver
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$gui_scratch" ] && rm -rf "$gui_scratch"
}

# How long the first window of a run may take to come: Wine's first start in
# a new prefix, with every other test running beside it (a fresh clone's
# first Wine tests, beside the rollback test's 512 MiB copy, were seen to
# need more than 60 s).
readonly first_window_seconds=150

# wait_for SECONDS CMD...: retries CMD every 0.1 s until it succeeds.
wait_for() {
    local tries=$(($1 * 10))
    shift
    while [ "$tries" -gt 0 ]; do
        "$@" && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

# A virtual display on a free number, without a window manager; DISPLAY
# is set to it.
start_display() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$gui_scratch/display" 2>"$gui_scratch/xvfb.log" &
    xvfb_pid=$!
    if ! wait_for 10 grep -q '^[0-9]' "$gui_scratch/display"; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    export DISPLAY=":$(head -n1 "$gui_scratch/display")"
}

# The build's template prefix is made once; each script runs in a copy of
# it, so that its C:\windows and its wineserver are its own.
make_prefix() {
    local template="$WENDRAKE_TOOLS/gui-wineprefix"
    (
        flock 9
        if [ ! -f "$template/.graphics" ]; then
            rm -rf "$template"
            WENDRAKE_WINEPREFIX=$template "$WENDRAKE_WINE" cmd /c exit >/dev/null 2>&1
            WENDRAKE_WINEPREFIX=$template as_wine_user "$wineserver_program" -w
        fi
    ) 9>"$template.make-lock"
    cp -a "$template" "$gui_scratch/prefix"
    export WENDRAKE_WINEPREFIX="$gui_scratch/prefix"
    # With no window manager, pictures show the caption and frame only
    # where Wine draws them itself.
    if [ -n "${WENDRAKE_SCREENSHOTS:-}" ]; then
        "$WENDRAKE_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
    fi
}

# Display, prefix and a scratch folder that the Wine user may use.
gui_start() {
    gui_scratch=$(mktemp -d "${TMPDIR:-/tmp}/wendrake-gui.XXXXXX")
    trap gui_cleanup EXIT
    if [ "$(id -u)" = 0 ]; then chown "$wine_user:$wine_user" "$gui_scratch"; fi
    start_display
    make_prefix
}

# gui_dir NAME: a folder below the scratch folder that the Wine user owns.
gui_dir() {
    mkdir -p "$gui_scratch/$1"
    if [ "$(id -u)" = 0 ]; then chown -R "$wine_user:$wine_user" "$gui_scratch/$1"; fi
    printf '%s' "$gui_scratch/$1"
}


# launch ARGS...: wendrake.exe in the background, in a process group of
# its own.
launch() {
    setsid "$WENDRAKE_WINE" "$WENDRAKE_EXE" "$@" >"$gui_scratch/app.log" 2>&1 &
    app_pid=$!
}

app_running() { [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; }
app_ended() { ! app_running; }

# wait_exit SECONDS: waits for the launched program and sets $app_status,
# or "timeout" after stopping it.
wait_exit() {
    if wait_for "$1" app_ended; then
        wait "$app_pid"
        app_status=$?
    else
        kill -- -"$app_pid" 2>/dev/null
        app_status=timeout
    fi
    app_pid=
}

# After a box shown before any window: no main window appears, OK
# dismisses the box, and the program then ends with 0.
box_alone_then_ok() {
    inspect absent 1
    check "there is no main window" test $? = 0
    inspect box 5 ok
    check "OK dismisses the box" is dismissed 1
    wait_exit 30
    check "the program ends with 0 (status: $app_status)" test "$app_status" = 0
}

# inspect COMMAND ARGS...: the inspector's report in $report, shown
# indented; its exit status.
inspect() {
    report=$("$WENDRAKE_WINE" "$WENDRAKE_TOOLS/gui_inspect.exe" "$@" 2>/dev/null | tr -d '\r')
    local status=${PIPESTATUS[0]}
    [ -n "$report" ] && printf '%s\n' "$report" | sed "s/^/    $1: /"
    return "$status"
}

# field KEY: the value of KEY in the last report.
field() { printf '%s\n' "$report" | sed -n "s/^$1=//p" | head -n1; }
is() { [ "$(field "$1")" = "$2" ]; }

# The sizes of the icons that X shows for a window, e.g. "32x32 16x16".
x_icon_sizes() {
    xprop -id "$1" _NET_WM_ICON 2>/dev/null | sed -n 's/.*Icon (\([0-9]*\) x \([0-9]*\)).*/\1x\2/p' | tr '\n' ' ' |
        sed 's/ $//'
}

# gui_screenshot NAME X-WINDOW: a picture of the window, when asked for.
gui_screenshot() {
    [ -n "${WENDRAKE_SCREENSHOTS:-}" ] || return 0
    mkdir -p "$WENDRAKE_SCREENSHOTS"
    import -window "$2" "$WENDRAKE_SCREENSHOTS/$1.png" && echo "    screenshot: $WENDRAKE_SCREENSHOTS/$1.png"
}

# An update that carries Kestrune while C:\windows has no rvasync.ini:
# its worker stops at a message box until OK is pressed.
# Sets $update and $app (paths of this machine).
make_blocking_update() {
    update=$(gui_dir update)
    app=$(gui_dir app)
    mkdir -p "$update/Kestrune"
    if [ "$(id -u)" = 0 ]; then chown -R "$wine_user:$wine_user" "$update"; fi
    rm -f "$(wine_windows_dir)/rvasync.ini"
}
readonly kestrune_missing="Kestrune rvasync.ini file is missing or not properly configured"
