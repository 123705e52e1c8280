#!/usr/bin/env bash
# The built program started on files that are no ledger: each time only the
# error box shows, the program ends with code 1 after OK, and the folder is
# exactly as it was (the same names, kinds, sizes, times, modes and bytes).
set -euo pipefail

vandrel=$1
table=$2

# shellcheck source=tests/integration/xsession.sh
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"

# Everything about the folder a start could change.
snapshot() {
    find . -mindepth 1 -printf '%p %y %s %T@ %m %l\n' | sort
    find . -mindepth 1 -type f -perm -u=r -exec sha256sum {} + 2>/dev/null | sort
}

# A ledger of a few pages.
ledger() {
    "$table" create vdr.db >/dev/null
    sqlite3 vdr.db "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)
        INSERT INTO vdr (Fecha, Concepto, Debe, Haber)
        SELECT '2024-01-10', 'Una entrada de varias palabras', i, 2 * i FROM n;"
}

schema() {
    sqlite3 vdr.db "CREATE TABLE vdr ($1);"
}

cases=(
    "zero-length file|: > vdr.db"
    "cut inside the header|ledger; truncate -s 60 vdr.db"
    "cut after the first page|ledger; truncate -s 4096 vdr.db"
    "cut before its last page|ledger; truncate -s -4096 vdr.db"
    "random bytes|head -c 8192 /dev/urandom > vdr.db"
    "text file|printf 'Fecha;Concepto\n1;2\n' > vdr.db"
    "no ledger table|sqlite3 vdr.db 'CREATE TABLE other (x);'"
    "column missing|schema 'ID INTEGER PRIMARY KEY, Fecha DATE, Concepto VARCHAR(80), Haber MONEY'"
    "wrongly typed column|schema 'ID INTEGER PRIMARY KEY, Fecha TEXT, Concepto VARCHAR(80), Debe MONEY, Haber MONEY'"
    "vdr as a view|sqlite3 vdr.db 'CREATE TABLE base (ID INTEGER PRIMARY KEY, Fecha DATE, Concepto VARCHAR(80), Debe MONEY, Haber MONEY); CREATE VIEW vdr AS SELECT * FROM base;'"
    "a directory|mkdir vdr.db"
    "dangling symbolic link|ln -s gone.db vdr.db"
    "FIFO|mkfifo vdr.db"
    "no read permission|ledger; chmod 0200 vdr.db"
)

# File permissions bind no root: that case runs the program as nobody, when
# nobody can reach the program at all.
as_nobody=()
if [ "$(id -u)" -eq 0 ]; then
    if setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$vandrel" 2>/dev/null; then
        as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups
            env XDG_RUNTIME_DIR="$work/nobody-runtime")
        mkdir -m 0700 "$work/nobody-runtime"
        chown 65534:65534 "$work/nobody-runtime"
        chmod 0755 "$work"
    fi
fi

passed=0
skipped=0
for entry in "${cases[@]}"; do
    name=${entry%%|*}
    make=${entry#*|}
    run=()
    if [ "$name" = "no read permission" ]; then
        if [ "$(id -u)" -eq 0 ]; then
            if [ "${#as_nobody[@]}" -eq 0 ]; then
                echo "skipped: $name (nobody cannot run $vandrel)"
                skipped=$((skipped + 1))
                continue
            fi
            run=("${as_nobody[@]}")
        fi
    fi
    dir="$work/case-$passed"
    mkdir -m 0755 "$dir"
    cd "$dir"
    eval "$make"
    before=$(snapshot)
    "${run[@]}" "$vandrel" >"$work/run.log" 2>&1 &
    refused_start "$name" "$!"
    after=$(snapshot)
    [ "$before" = "$after" ] || fail "$name: the folder changed:
$(diff <(echo "$before") <(echo "$after") || true)"
    passed=$((passed + 1))
    cd "$work"
done

echo "$passed passed, 0 failed, $skipped skipped"
