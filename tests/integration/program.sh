#!/usr/bin/env bash
# The built program as a user starts it, on a real X display: without a
# ledger it shows only the error box and ends with code 1; on a ledger it
# shows the window, and a session end saves the entry being typed.
set -euo pipefail

vandrel=$1
table=$2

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

# A display of our own, free of other tests'.
for n in $(seq 0 40); do
    display=$((200 + ($$ + n) % 700))
    [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] || break
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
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

# --- no ledger: the box, captioned with the title, then code 1 -------------
mkdir "$work/empty"
cd "$work/empty"
"$vandrel" >"$work/missing.log" 2>&1 &
pid=$!
box=$(window) || fail "no error box"
geometry=$(xdotool getwindowgeometry "$box")
# The box is small; the main window (696 x 462 on this screen, which has
# no window manager to add a frame) must not have appeared.
case "$geometry" in
*"696x462"*) fail "the main window was shown without a ledger" ;;
esac
xdotool windowfocus --sync "$box"
xdotool key Return
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc after a failed start, expected 1"
[ ! -e vdr.db ] || fail "the program made a ledger file"

# --- a ledger: the window, an entry typed, the session ends ----------------
mkdir "$work/ledger"
cd "$work/ledger"
"$table" create vdr.db >/dev/null
"$vandrel" >"$work/run.log" 2>&1 &
pid=$!
main=$(window) || fail "no main window"
case "$(xdotool getwindowgeometry "$main")" in
*"696x462"*) ;;
*) fail "main window not at its stored size: $(xdotool getwindowgeometry "$main")" ;;
esac
xdotool windowfocus --sync "$main"
sleep 1
# Down in the empty ledger starts an entry dated today; Tab goes to Concepto.
xdotool key Down Tab
xdotool type --delay 20 "Hola"
sleep 1
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc after the session ended, expected 0"

saved=$(sqlite3 vdr.db "SELECT Fecha || '|' || Concepto FROM vdr")
today=$(date +%F)
[ "$saved" = "$today|Hola" ] || fail "stored '$saved', expected '$today|Hola'"

echo "1 passed, 0 failed"
