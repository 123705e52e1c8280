#!/usr/bin/env bash
# The built program as a user starts it, on a real X display: without a
# ledger it shows only the error box and ends with code 1; on a ledger it
# shows the window, and a session end (SIGTERM, SIGHUP, SIGINT) saves the
# entry being typed, or writes it to a recovery file that the next start
# names once when it cannot be saved.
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

# Starts the program in the current folder and waits for its window, focused.
start() {
    "$vandrel" >>"$work/run.log" 2>&1 &
    pid=$!
    main=$(window) || fail "no main window"
    xdotool windowfocus --sync "$main"
    sleep 1
}

# Sends the signals given to the program, waits for its end and sets rc and
# ms, the milliseconds from the first signal to the end.
end_with() {
    local t0
    t0=$(date +%s%N)
    for s in "$@"; do
        kill -"$s" "$pid" 2>/dev/null || true
        # A second signal sent before the first is taken would merge with it.
        [ "$#" -eq 1 ] || sleep 0.05
    done
    rc=0
    wait "$pid" || rc=$?
    ms=$((($(date +%s%N) - t0) / 1000000))
}

# The one recovery file in the current folder; fails when there is not one.
recovery() {
    local files
    files=$(find . -maxdepth 1 -name 'vdr.db.recovered-*.csv' | sort)
    [ "$(printf '%s\n' "$files" | grep -c .)" -eq 1 ] || fail "recovery files: '$files'"
    echo "${files#./}"
}

# How many windows captioned "Vandrel" are on show.
shown() {
    xdotool search --onlyvisible --name '^Vandrel$' 2>/dev/null | wc -l
}

today=$(date +%F)

# --- a ledger: the window, an entry typed, the session ends ----------------
mkdir "$work/ledger"
cd "$work/ledger"
"$table" create vdr.db >/dev/null
start
case "$(xdotool getwindowgeometry "$main")" in
*"696x462"*) ;;
*) fail "main window not at its stored size: $(xdotool getwindowgeometry "$main")" ;;
esac
# Down in the empty ledger starts an entry dated today; Tab goes to Concepto.
xdotool key Down Tab
xdotool type --delay 20 "Hola"
sleep 1
end_with TERM
[ "$rc" -eq 0 ] || fail "exit code $rc after the session ended, expected 0"
saved=$(sqlite3 vdr.db "SELECT Fecha || '|' || Concepto FROM vdr")
[ "$saved" = "$today|Hola" ] || fail "stored '$saved', expected '$today|Hola'"

# --- SIGINT ends the session the same way -----------------------------------
start
xdotool key ctrl+End Down Tab
xdotool type --delay 20 "Adios"
sleep 1
end_with INT
[ "$rc" -eq 0 ] || fail "exit code $rc after SIGINT, expected 0"
[ "$ms" -lt 2000 ] || fail "SIGINT took $ms ms to end the program"
saved=$(sqlite3 vdr.db "SELECT Concepto FROM vdr ORDER BY ID DESC LIMIT 1")
[ "$saved" = "Adios" ] || fail "SIGINT lost the entry: last stored '$saved'"

# --- a save that fails: the entry goes to a recovery file, the program ends -
mkdir "$work/invalid"
cd "$work/invalid"
"$table" create vdr.db >/dev/null
start
xdotool key Down
xdotool type --delay 20 "31/2/99"
sleep 1
end_with TERM
[ "$rc" -eq 0 ] || fail "exit code $rc after a failed session-end save"
[ "$ms" -lt 2000 ] || fail "a failed session-end save took $ms ms to end the program"
[ "$(sqlite3 vdr.db "SELECT count(*) FROM vdr")" = 0 ] || fail "an invalid entry was stored"
file=$(recovery)
expected="ID,Fecha,Concepto,Debe,Haber,Motivo,Texto sin aplicar
,$today,,,,'31/2/99' is not a valid date,Fecha: 31/2/99"
[ "$(cat "$file")" = "$expected" ] || fail "recovery file holds: $(cat "$file")"
# The tool reads it as a ledger of its own.
"$table" import-csv "$file" -o recovered.db >/dev/null || fail "import-csv refused $file"
[ "$(sqlite3 recovered.db "SELECT Fecha FROM vdr")" = "$today" ] || fail "recovered entry lost"

# The next start names the file in a box of its own, beside the window; a
# session end with the box up still ends the program. The start after that
# is silent.
start
for _ in $(seq 50); do
    [ "$(shown)" -ge 2 ] && break
    sleep 0.1
done
[ "$(shown)" -eq 2 ] || fail "the next start did not name the recovery file"
end_with HUP
[ "$rc" -eq 0 ] && [ "$ms" -lt 2000 ] || fail "rc $rc after $ms ms with the box up"
start
sleep 2
[ "$(shown)" -eq 1 ] || fail "the recovery file was named twice"
end_with TERM

# --- the error box up when the session ends: it ends all the same ----------
mkdir "$work/boxed"
cd "$work/boxed"
"$table" create vdr.db >/dev/null
start
xdotool key Down
xdotool type --delay 20 "32/1/24"
xdotool key Tab
for _ in $(seq 50); do
    [ "$(shown)" -ge 2 ] && break
    sleep 0.1
done
[ "$(shown)" -eq 2 ] || fail "no error box for an invalid date"
end_with TERM
[ "$rc" -eq 0 ] && [ "$ms" -lt 2000 ] || fail "rc $rc after $ms ms with the error box up"
file=$(recovery)
grep -q ",$today,,,,'32/1/24' is not a valid date,Fecha: 32/1/24" "$file" \
    || fail "recovery file with the error box up holds: $(cat "$file")"

# --- the ledger locked past the wait: the reason is the lock ----------------
mkdir "$work/locked"
cd "$work/locked"
"$table" create vdr.db >/dev/null
start
xdotool key Down Tab
xdotool type --delay 20 "Bloqueada"
sleep 1
sqlite3 vdr.db "BEGIN EXCLUSIVE;" ".shell sleep 4" "COMMIT;" &
locker=$!
sleep 0.5
end_with TERM
[ "$rc" -eq 0 ] && [ "$ms" -lt 2000 ] || fail "rc $rc after $ms ms under a lock"
file=$(recovery)
grep -q ",$today,Bloqueada,,,The table is locked by another program. File: $PWD/vdr.db" "$file" \
    || fail "recovery file under a lock holds: $(cat "$file")"
rm "$file"
wait "$locker" || true

# A second SIGTERM ends the program at once, while the first one's save
# still waits for the lock, the entry written all the same.
start
xdotool key Down Tab
xdotool type --delay 20 "Dos veces"
sleep 1
sqlite3 vdr.db "BEGIN EXCLUSIVE;" ".shell sleep 3" "COMMIT;" &
locker=$!
sleep 0.5
end_with TERM TERM
[ "$rc" -eq 0 ] && [ "$ms" -lt 1000 ] || fail "rc $rc after $ms ms with two signals"
file=$(recovery)
# Written by the second signal's hand, before the first one's save gave up.
grep -q ",$today,Dos veces,,,La sesión terminó antes de que la entrada pudiera guardarse.," "$file" \
    || fail "two signals lost the entry: $(cat "$file")"
wait "$locker" || true

echo "1 passed, 0 failed"
