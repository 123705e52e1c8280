#!/usr/bin/env bash
# The built program as a user starts it, on a real X display: without a
# ledger it shows only the error box and ends with code 1; on a ledger it
# shows the window, and a session end (SIGTERM, SIGHUP, SIGINT) saves the
# entry being typed, or writes it to a recovery file that the next start
# names once when it cannot be saved. It waits only for what it can see:
# a window, the program's answer to a ping (every key before it handled), a
# signal taken, a lock held, the process gone.
set -euo pipefail

vandrel=$1
table=$2
xping=$3

# shellcheck source=tests/integration/xsession.sh
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

# --- no ledger: the box, captioned with the title, then code 1 -------------
mkdir "$work/empty"
cd "$work/empty"
"$vandrel" >"$work/missing.log" 2>&1 &
pid=$!
refused_start "no ledger" "$pid"
[ ! -e vdr.db ] || fail "the program made a ledger file"

# Waits until the program has handled every key and event sent to it so far.
settled() {
    "$xping" "$main" 20 || fail "the program did not answer"
}

# Starts the program in the current folder and waits for its window, focused.
start() {
    "$vandrel" >>"$work/run.log" 2>&1 &
    pid=$!
    main=$(window) || fail "no main window"
    xdotool windowfocus --sync "$main"
    settled
}

# Whether process $1 has no signal waiting to be taken.
taken() {
    grep -Eq '^ShdPnd:[[:space:]]*0+$' "/proc/$1/status" 2>/dev/null || ended "$1"
}

# Sends the signals given to the program, each once the one before was
# taken (a second signal sent before the first is taken would merge with
# it), waits for its end and sets rc.
end_with() {
    for s in "$@"; do
        wait_until 20 taken "$pid" || fail "the program did not take its signal"
        kill -"$s" "$pid" 2>/dev/null || true
    done
    wait_until 20 ended "$pid" || fail "the program did not end after SIG$*"
    rc=0
    wait "$pid" || rc=$?
}

# Another program holds the ledger's write lock, from the moment this
# returns until release_lock.
hold_lock() {
    rm -f "$work/lock.held" "$work/lock.in"
    mkfifo "$work/lock.in"
    sqlite3 vdr.db <"$work/lock.in" >"$work/lock.log" 2>&1 &
    locker=$!
    exec 7>"$work/lock.in"
    printf '%s\n' "BEGIN EXCLUSIVE;" ".shell touch '$work/lock.held'" >&7
    wait_until 20 test -e "$work/lock.held" || fail "no lock: $(cat "$work/lock.log")"
}
release_lock() {
    printf '%s\n' "COMMIT;" >&7
    exec 7>&-
    wait_until 20 ended "$locker" || fail "the lock was not given back"
    wait "$locker" || true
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
two_shown() {
    [ "$(shown)" -ge 2 ]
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
settled
end_with TERM
[ "$rc" -eq 0 ] || fail "exit code $rc after the session ended, expected 0"
saved=$(sqlite3 vdr.db "SELECT Fecha || '|' || Concepto FROM vdr")
[ "$saved" = "$today|Hola" ] || fail "stored '$saved', expected '$today|Hola'"

# --- SIGINT ends the session the same way -----------------------------------
start
xdotool key ctrl+End Down Tab
xdotool type --delay 20 "Adios"
settled
end_with INT
[ "$rc" -eq 0 ] || fail "exit code $rc after SIGINT, expected 0"
saved=$(sqlite3 vdr.db "SELECT Concepto FROM vdr ORDER BY ID DESC LIMIT 1")
[ "$saved" = "Adios" ] || fail "SIGINT lost the entry: last stored '$saved'"

# --- a save that fails: the entry goes to a recovery file, the program ends -
mkdir "$work/invalid"
cd "$work/invalid"
"$table" create vdr.db >/dev/null
start
xdotool key Down
xdotool type --delay 20 "31/2/99"
settled
end_with TERM
[ "$rc" -eq 0 ] || fail "exit code $rc after a failed session-end save"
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
wait_until 10 two_shown || fail "the next start did not name the recovery file"
[ "$(shown)" -eq 2 ] || fail "the next start did not name the recovery file"
end_with HUP
[ "$rc" -eq 0 ] || fail "rc $rc with the box up"
# The box is put up from the start's first round of the event loop: once the
# program has answered its pings, it would be on show.
start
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
wait_until 10 two_shown || fail "no error box for an invalid date"
[ "$(shown)" -eq 2 ] || fail "no error box for an invalid date"
end_with TERM
[ "$rc" -eq 0 ] || fail "rc $rc with the error box up"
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
settled
# Held until the program has ended: its save gives up waiting.
hold_lock
end_with TERM
[ "$rc" -eq 0 ] || fail "rc $rc under a lock"
release_lock
file=$(recovery)
grep -q ",$today,Bloqueada,,,The table is locked by another program. File: $PWD/vdr.db" "$file" \
    || fail "recovery file under a lock holds: $(cat "$file")"
rm "$file"

# A second SIGTERM ends the program at once, while the first one's save
# still waits for the lock, the entry written all the same.
start
xdotool key Down Tab
xdotool type --delay 20 "Dos veces"
settled
hold_lock
end_with TERM TERM
[ "$rc" -eq 0 ] || fail "rc $rc with two signals"
release_lock
file=$(recovery)
# Written by the second signal's hand, while the first one's save still
# waited for the lock (a save that gave up would name the lock).
grep -q ",$today,Dos veces,,,La sesión terminó antes de que la entrada pudiera guardarse.," "$file" \
    || fail "two signals lost the entry: $(cat "$file")"

echo "1 passed, 0 failed"
