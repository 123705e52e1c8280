# Sourced by the whole-program tests: a work folder removed at exit, an
# Xvfb display of the test's own, the program's environment, and helpers.
# Sets work, DISPLAY; defines fail, window and refused_start.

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

# A display of our own, free of other tests': Xvfb takes the first free
# number itself and writes it to the file, so tests started at the same
# moment never pick the same one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display=""
for _ in $(seq 200); do
    display=$(tr -dc '0-9' <"$work/display")
    [ -n "$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
done
[ -n "$display" ] || fail "no X display: $(cat "$work/xvfb.log")"
export DISPLAY=":$display"
for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.05
done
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
    wait "$2" || rc=$?
    [ "$rc" -eq 1 ] || fail "$1: exit code $rc after a failed start, expected 1"
}
