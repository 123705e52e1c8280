#!/usr/bin/env bash
# vandrel-table as a user runs it: makes ledgers the program opens, with or
# without sample entries, converts old Paradox tables, takes ledgers out to
# CSV and back, checks them, writes the report as a PDF, and never
# overwrites a file.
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

# --- the report as a PDF: pages, texts, a date range ------------------------------
if locale -a 2>/dev/null | grep -qi '^es_ES\.utf-\?8$'; then
    export LC_ALL=es_ES.UTF-8
fi
"$table" import-paradox "$fixtures/paradox/bulk.db" -o bulk.db >/dev/null
"$table" report bulk.db --pdf bulk.pdf >report.out 2>report.err || fail "report: $(cat report.err)"
[ ! -s report.err ] || fail "report said on success: $(cat report.err)"
# 43 entries on the first page, 45 on every other: 5000 need 112 pages.
pages=$(pdfinfo bulk.pdf | sed -n 's/^Pages: *//p')
[ "$pages" = 112 ] || fail "report of 5000 entries has $pages pages"
pdftotext -f 112 -l 112 bulk.pdf - | grep -q "Page 112" || fail "no footer on the last page"
pdftotext -f 112 -l 112 bulk.pdf - | grep -q "Asiento 4999" || fail "the last entry is not on the last page"
"$table" report --pdf range.pdf --from 2001-01-01 --to 2024-02-29 >/dev/null
text=$(pdftotext range.pdf -)
for want in "( Vandrel )" "Apertura del ejercicio" "Línea de exactamente" "Page 1"; do
    grep -qF "$want" <<<"$text" || fail "range report lacks: $want"
done
grep -qF "Compra de" <<<"$text" && fail "range report holds an entry of 1999"
if "$table" report --pdf bad.pdf --from 2024-02-30 2>err.txt; then
    fail "report took an impossible date"
fi
[ ! -e bad.pdf ] || fail "a refused report left a file"

# --- every subcommand: --help, and one clear line on error ------------------------
for sub in create import-paradox export-csv import-csv check report; do
    "$table" "$sub" --help >/dev/null || fail "$sub --help"
done
if "$table" import-paradox "$work/no-such.db" -o x.db 2>err.txt; then
    fail "imported a missing table"
fi
[ "$(wc -l <err.txt)" = 1 ] || fail "error not one line: $(cat err.txt)"
echo "3 passed, 0 failed"
