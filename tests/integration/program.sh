#!/usr/bin/env bash
# The built program as a user starts it, on a real X display: without a
# ledger it shows only the error box and ends with code 1; on a ledger it
# shows the window, and a session end saves the entry being typed.
set -euo pipefail

vandrel=$1
table=$2

# shellcheck source=tests/integration/xsession.sh
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

# --- no ledger: the box, captioned with the title, then code 1 -------------
mkdir "$work/empty"
cd "$work/empty"
"$vandrel" >"$work/missing.log" 2>&1 &
pid=$!
refused_start "no ledger" "$pid"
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
