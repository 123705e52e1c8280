#!/usr/bin/env bash
# vandrel-table as a user runs it: makes ledgers the program opens, with or
# without sample entries, and never overwrites a file.
set -euo pipefail
table=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$table" create >/dev/null
[ -f vdr.db ] || fail "no vdr.db made by default"
[ "$(sqlite3 vdr.db 'SELECT count(*) FROM vdr')" = 0 ] || fail "a plain ledger is not empty"
schema=$(sqlite3 vdr.db "SELECT group_concat(name || ' ' || type, ', ') FROM pragma_table_info('vdr')")
[ "$schema" = "ID INTEGER, Fecha DATE, Concepto VARCHAR(80), Debe MONEY, Haber MONEY" ] \
    || fail "schema: $schema"

before=$(sha256sum vdr.db)
if "$table" create --demo vdr.db 2>"$work/err"; then
    fail "overwrote an existing ledger"
fi
grep -q "already exists" "$work/err" || fail "no clear error: $(cat "$work/err")"
[ "$(sha256sum vdr.db)" = "$before" ] || fail "the existing ledger changed"

"$table" create --demo demo.db >/dev/null
count=$(sqlite3 demo.db 'SELECT count(*) FROM vdr')
[ "$count" -ge 35 ] && [ "$count" -le 45 ] || fail "$count demo entries"
[ "$(sqlite3 demo.db 'SELECT count(*) FROM vdr WHERE Debe IS NULL AND Haber IS NULL')" -ge 1 ] \
    || fail "no demo entry with empty amounts"
[ "$(sqlite3 demo.db "SELECT count(DISTINCT substr(Fecha, 1, 7)) FROM vdr")" -ge 3 ] \
    || fail "demo entries span fewer than three months"

if "$table" create "$work/no/such/folder/vdr.db" 2>/dev/null; then
    fail "made a ledger in a folder that does not exist"
fi
echo "1 passed, 0 failed"
