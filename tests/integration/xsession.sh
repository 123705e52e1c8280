# Sourced by the whole-program tests: a work folder removed at exit, an
# Xvfb display of the test's own, the program's environment, and helpers.
# Sets work, DISPLAY; defines fail, window and refused_start, and the waits
# of wait.sh.

# shellcheck source=tests/integration/wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A display of our own, free of other tests'. Two tests started at the same
# moment can both find a number free; the server that loses it exits, so the
# display counts as ours only when its lock file names our own server.
# The server answers, or it is gone (lost the display to another).
display_answers() {
    ! kill -0 "$xvfb_pid" 2>/dev/null || xdotool getdisplaygeometry >/dev/null 2>&1
}
start_display() {
    # -noreset: a server resets when its last client leaves, and refuses
    # connections meanwhile; the readiness probe below would be that client.
    Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$display"
    wait_until 5 display_answers || return 1
    [ "$(tr -dc '0-9' <"/tmp/.X$display-lock" 2>/dev/null)" = "$xvfb_pid" ] \
        && xdotool getdisplaygeometry >/dev/null 2>&1
}
for n in $(seq 0 40); do
    display=$((200 + ($$ + 7 * n) % 700))
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
    start_display && break
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
[ -n "$xvfb_pid" ] || fail "no X display: $(cat "$work/xvfb.log")"
xdotool getdisplaygeometry >/dev/null || fail "no X display"

export QT_QPA_PLATFORM=xcb
export LC_ALL=es_ES.UTF-8
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# Waits for a shown window captioned exactly "Vandrel"; prints its id.
window() {
    timeout 20 xdotool search --sync --onlyvisible --name '^Vandrel$' | head -n 1
}

# A start that must fail: only the error box shows (the main window, 696 x
# 462 on this screen without a window manager, never does); OK ends the
# program, pid $2, with code 1. $1 names the case in a failure.
refused_start() {
    local box rc=0
    box=$(window) || fail "$1: no error box"
    case "$(xdotool getwindowgeometry "$box")" in
    *"696x462"*) fail "$1: the main window was shown" ;;
    esac
    xdotool windowfocus --sync "$box"
    xdotool key Return
    wait_until 20 ended "$2" || fail "$1: the program did not end after OK"
    wait "$2" || rc=$?
    [ "$rc" -eq 1 ] || fail "$1: exit code $rc after a failed start, expected 1"
}
