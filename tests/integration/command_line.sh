#!/usr/bin/env bash
# The program's command line as a launcher or a terminal uses it: help and
# version without a display, usage errors with code 2, a ledger named as a
# file or a folder, and the window's first state.
set -euo pipefail

vandrel=$1
table=$2

# shellcheck source=tests/integration/xsession.sh
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

# --- answers that need no display ------------------------------------------
out=$(env -u DISPLAY QT_QPA_PLATFORM= "$vandrel" --help) || fail "--help: exit code $?"
case "$out" in *"Usage: vandrel"*"--maximized"*) ;; *) fail "--help printed: $out" ;; esac
out=$(env -u DISPLAY QT_QPA_PLATFORM= "$vandrel" --version) || fail "--version: exit code $?"
[ "$out" = "vandrel 1.0.0.12" ] || fail "--version printed '$out'"
for bad in "--bogus" "a.db b.db" "--maximized --minimized"; do
    rc=0
    # shellcheck disable=SC2086
    env -u DISPLAY "$vandrel" $bad >"$work/out" 2>"$work/err" || rc=$?
    [ "$rc" -eq 2 ] || fail "'$bad': exit code $rc, expected 2"
    [ ! -s "$work/out" ] || fail "'$bad' printed on standard output"
    grep -q "^vandrel: " "$work/err" || fail "'$bad' gave no error: $(cat "$work/err")"
done

# --- a ledger named, from a folder without one ------------------------------
mkdir -p "$work/home" "$work/Documentos/Mis cuentas"
"$table" create --demo "$work/Documentos/Mis cuentas/cuentas.sqlite" >/dev/null
cp "$work/Documentos/Mis cuentas/cuentas.sqlite" "$work/Documentos/Mis cuentas/vdr.db"
cd "$work/home"

# Prints the id of the main window of pid $1 (the box is smaller), if shown.
main_window_shown() {
    local id
    for id in $(xdotool search --all --pid "$1" --name '^Vandrel$' 2>/dev/null); do
        case "$(xdotool getwindowgeometry "$id" 2>/dev/null)" in
        *"696x462"*)
            echo "$id"
            return 0
            ;;
        esac
    done
    return 1
}

# Waits for the main window of pid $1; prints its id.
main_window() {
    wait_until 20 main_window_shown "$1"
}

# Whether window $1 is maximized across (down follows in the check).
maximized() {
    xprop -id "$1" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ
}

# Prints the id of pid $1's window once it has its user time.
window_with_user_time() {
    local id
    id=$(xdotool search --all --pid "$1" --name '^Vandrel$' 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && xprop -id "$id" _NET_WM_USER_TIME 2>/dev/null | grep -q "=" && echo "$id"
}

stop() {
    kill -TERM "$1"
    wait_until 20 ended "$1" || fail "the program did not end after SIGTERM"
    wait "$1" || true
}

for named in "$work/Documentos/Mis cuentas/cuentas.sqlite" "$work/Documentos/Mis cuentas"; do
    "$vandrel" "$named" >"$work/run.log" 2>&1 &
    pid=$!
    main_window "$pid" >/dev/null || fail "'$named': no main window"
    stop "$pid"
done
[ ! -e "$work/home/vdr.db" ] || fail "a ledger was made in the working folder"

# --- first window state ------------------------------------------------------
"$vandrel" --maximized "$work/Documentos/Mis cuentas" >"$work/run.log" 2>&1 &
pid=$!
id=$(window) || fail "--maximized: no window"
wait_until 5 maximized "$id" || true
xprop -id "$id" _NET_WM_STATE | grep -q "_NET_WM_STATE_MAXIMIZED_VERT.*_NET_WM_STATE_MAXIMIZED_HORZ\|_NET_WM_STATE_MAXIMIZED_HORZ.*_NET_WM_STATE_MAXIMIZED_VERT" \
    || fail "--maximized: $(xprop -id "$id" _NET_WM_STATE)"
stop "$pid"

"$vandrel" --minimized "$work/Documentos/Mis cuentas" >"$work/run.log" 2>&1 &
pid=$!
id=$(wait_until 20 window_with_user_time "$pid") || id=""
[ -n "$id" ] || fail "--minimized: no window"
# Qt asks a window manager to iconify the window once mapped; the state it
# asks for is on the window from the start.
xprop -id "$id" _NET_WM_STATE | grep -q "_NET_WM_STATE_HIDDEN" \
    || fail "--minimized: $(xprop -id "$id" _NET_WM_STATE)"
# A user time of 0 asks the window manager not to activate the window.
xprop -id "$id" _NET_WM_USER_TIME | grep -q "= 0$" \
    || fail "--minimized asks for the activation: $(xprop -id "$id" _NET_WM_USER_TIME)"
stop "$pid"

"$vandrel" "$work/Documentos/Mis cuentas/cuentas.sqlite" >"$work/run.log" 2>&1 &
pid=$!
id=$(main_window "$pid") || fail "no main window"
xprop -id "$id" _NET_WM_STATE _NET_WM_USER_TIME >"$work/props"
if grep -q "MAXIMIZED\|HIDDEN\|USER_TIME(CARDINAL) = 0$" "$work/props"; then fail "normal start: $(cat "$work/props")"; fi
stop "$pid"

# --- a ledger named that is not there: the box, code 1, no file made --------
"$vandrel" "$work/Documentos/otra.db" >"$work/missing.log" 2>&1 &
refused_start "missing ledger" "$!"
[ ! -e "$work/Documentos/otra.db" ] || fail "the program made the ledger it was given"

echo "1 passed, 0 failed"
