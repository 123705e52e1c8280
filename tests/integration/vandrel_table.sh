#!/usr/bin/env bash
# vandrel-table as a user runs it: makes ledgers the program opens, with or
# without sample entries, converts old Paradox tables, takes ledgers out to
# CSV and back, checks them, and never overwrites a file.
set -euo pipefail
table=$1
fixtures=$2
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
# --- an old Paradox vdr.db, converted where it lies ---------------------------
mkdir "$work/old" && cd "$work/old"
cp "$fixtures/paradox/ledger.db" vdr.db
"$table" check >check.out && fail "check called a Paradox table sound"
grep -q "import-paradox" check.out || fail "check: $(cat check.out)"
"$table" import-paradox vdr.db >import.out || fail "import-paradox: $(cat import.out)"
cmp -s vdr.db.paradox "$fixtures/paradox/ledger.db" || fail "the Paradox table was not kept as it was"
"$table" check >/dev/null || fail "the converted ledger is not sound"
"$table" export-csv | cmp -s - "$fixtures/paradox/ledger.expected.csv" \
    || fail "export-csv of the converted ledger differs from the expected CSV"

# --- CSV out and back in ------------------------------------------------------
"$table" export-csv -o out.csv
"$table" import-csv out.csv -o again.db >/dev/null
"$table" export-csv again.db | cmp -s - out.csv || fail "a CSV round trip changed the ledger"
printf 'ID,Fecha,Concepto,Debe,Haber\n1,2024-02-30,Mal,,\n' >bad.csv
if "$table" import-csv bad.csv -o bad.db 2>bad.err; then
    fail "imported a bad row"
fi
grep -q "line 2: Fecha" bad.err || fail "bad row not named: $(cat bad.err)"
[ ! -e bad.db ] || fail "a refused import left a file"

# --- every subcommand: --help, and one clear line on error ------------------------
for sub in create import-paradox export-csv import-csv check; do
    "$table" "$sub" --help >/dev/null || fail "$sub --help"
done
if "$table" import-paradox "$work/no-such.db" -o x.db 2>err.txt; then
    fail "imported a missing table"
fi
[ "$(wc -l <err.txt)" = 1 ] || fail "error not one line: $(cat err.txt)"
echo "2 passed, 0 failed"
