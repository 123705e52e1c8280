#!/usr/bin/env bash
# The program's window under real window managers (openbox, which honours
# every state a window asks for at its mapping, and evilwm, which honours
# none): a --maximized start looks as a window maximised after its start
# does and restores to the normal start's size and look; a --minimized
# start asks to be iconic; and after a box the window has its keyboard and
# its shortcuts back.
set -euo pipefail

vandrel=$1
table=$2
xping=$3
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if ! command -v Xvfb >/dev/null; then
    echo "SKIP: no X server to start (Xvfb is not installed)"
    exit 0
fi
# shellcheck source=tests/integration/xsession.sh
source "$here/xsession.sh"

for tool in openbox evilwm xdotool import compare; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
done

ws() { /usr/bin/python3 "$here/window_state.py" "$@"; }

wm_pid=""
program_pid=""
stop_all() {
    local p
    for p in $program_pid $wm_pid; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
}
trap 'stop_all; cleanup' EXIT

cd "$work"
"$table" create --demo vdr.db >/dev/null

# The client window of the running program titled $1 (the main window
# and its boxes alike are found this way); empty while there is none.
client() { ws windows "$program_pid" "$1" | head -n 1; }
has_client() { [ -n "$(client "$1")" ]; }
no_client() { [ -z "$(client "$1")" ]; }
stopped() { ended "$program_pid"; }
size_is() { [ "$(ws size "$1")" = "$2" ]; }
fills_screen() {
    local w h
    IFS=x read -r w h <<<"$(ws size "$1")"
    # Maximised, less what the manager keeps for its frame and title.
    [ "$w" -ge 1000 ] && [ "$h" -ge 700 ]
}

start() {
    "$vandrel" "$@" >>"$work/run.log" 2>&1 &
    program_pid=$!
    wait_until 20 has_client Vandrel || fail "$wm $*: no main window"
    id=$(client Vandrel)
}

# Gives the window the keyboard: the pointer on it for a manager whose
# focus follows the mouse, and the focus set.
focus() {
    xdotool mousemove --window "$id" 200 200
    xdotool windowfocus --sync "$id" 2>/dev/null || true
}

# A picture of the window taken once the program has handled everything
# the server sent it before, such as the resize to its maximised size: a
# program still busy (several times slower under a sanitizer) has not
# painted that size yet, and two pictures of it in a row agree all the same.
answered_shot() {
    "$xping" "$id" 20 || fail "$wm: the program did not answer"
    import -window "$id" "$1"
}

# A picture of the window once two in a row, each after an answer, agree
# (a resize repaints, and what it sets off can take more than one round).
shot_agrees() {
    answered_shot "$work/b.png"
    [ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1)" = "0" ] && return 0
    mv "$work/b.png" "$work/a.png"
    return 1
}
settled_shot() {
    answered_shot "$work/a.png"
    wait_until 20 shot_agrees || fail "$wm: the window never stopped changing"
    mv "$work/b.png" "$1"
}

same_picture() {
    local diff
    diff=$(compare -metric AE "$1" "$2" null: 2>&1) || true
    [ "$diff" = "0" ] || fail "$wm: $3 ($diff pixels differ; pictures kept in $4)"
}

quit() {
    focus
    xdotool key ctrl+q
    wait_until 10 stopped || fail "$wm: Ctrl+Q did not close the window"
    wait "$program_pid" || fail "$wm: the program ended with code $?"
    program_pid=""
}

passed=0
for wm in openbox evilwm; do
    "$wm" >"$work/$wm.log" 2>&1 &
    wm_pid=$!
    wait_until 10 ws wm-running 2>/dev/null || fail "$wm did not take the screen: $(cat "$work/$wm.log")"
    kept="$work/kept-$wm"
    mkdir -p "$kept"

    # The normal start, then maximised by the user.
    start
    normal=$(ws size "$id")
    focus
    settled_shot "$kept/normal.png"
    ws maximize "$id"
    wait_until 10 fills_screen "$id" || fail "$wm: a request to maximise was not honoured"
    maximized=$(ws size "$id")
    settled_shot "$kept/maximized-later.png"
    quit

    # Started maximised: the same size and layout; restored, the normal one.
    start --maximized
    wait_until 10 fills_screen "$id" || fail "$wm: --maximized did not start maximised ($(ws size "$id"))"
    wait_until 10 size_is "$id" "$maximized" || fail "$wm: --maximized is $(ws size "$id"), maximising later $maximized"
    focus
    settled_shot "$kept/maximized-at-start.png"
    same_picture "$kept/maximized-later.png" "$kept/maximized-at-start.png" \
        "--maximized is laid out otherwise than a window maximised later" "$kept"
    ws restore "$id"
    wait_until 10 size_is "$id" "$normal" || fail "$wm: restored to $(ws size "$id"), the normal start is $normal"
    settled_shot "$kept/restored.png"
    same_picture "$kept/normal.png" "$kept/restored.png" \
        "the restored window is laid out otherwise than the normal start" "$kept"
    quit

    # Started minimised: the window asks to be iconic at its mapping.
    "$vandrel" --minimized >>"$work/run.log" 2>&1 &
    program_pid=$!
    wait_until 20 has_client Vandrel || fail "$wm --minimized: no window"
    id=$(client Vandrel)
    case "$(ws hints "$id")" in
    initial=Iconic*) ;;
    *) fail "$wm --minimized: $(ws hints "$id")" ;;
    esac
    if [ "$wm" = openbox ]; then
        [ "$(ws hints "$id")" = "initial=Iconic state=Iconic" ] \
            || fail "openbox --minimized: $(ws hints "$id")"
    fi
    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    program_pid=""

    # A box gives the keyboard back to the grid, and the window its
    # shortcuts: Ctrl+Delete asks again, Ctrl+Q closes.
    start
    focus
    for round in 1 2; do
        xdotool key ctrl+Delete
        wait_until 10 has_client Confirm || fail "$wm: Ctrl+Delete asked nothing (round $round)"
        xdotool key Escape
        wait_until 10 no_client Confirm || fail "$wm: Escape left the box up (round $round)"
    done
    xdotool key ctrl+q
    wait_until 10 stopped || fail "$wm: after a box, Ctrl+Q did not close the window"
    wait "$program_pid" || fail "$wm: the program ended with code $?"
    program_pid=""

    kill "$wm_pid"
    wait "$wm_pid" 2>/dev/null || true
    wm_pid=""
    passed=$((passed + 1))
done
echo "$passed passed, 0 failed"
