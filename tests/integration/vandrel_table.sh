#!/usr/bin/env bash
# vandrel-table as a user runs it: makes ledgers the program opens, with or
# without sample entries, converts old Paradox tables, takes ledgers out to
# CSV and back, checks them, writes the report as a PDF; never writes over a
# ledger, a Paradox table or its own input, nor over any other file without
# --force; one error line and exit codes 0, 1, 2.
set -euo pipefail
# shellcheck source=tests/integration/wait.sh
source "$(dirname "${BASH_SOURCE[0]}")/wait.sh"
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
grep -q "^vandrel-table: create: vdr.db: is an SQLite ledger" "$work/err" \
    || fail "no clear error: $(cat "$work/err")"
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

mkdir "$work/stopped" && cd "$work/stopped"
cp "$fixtures/paradox/ledger.db" vdr.db
printf 'half\n' >vdr.db.converting
"$table" import-paradox vdr.db 2>err.txt && fail "converted over a file left under the working name"
grep -qF "vdr.db.converting: already exists; nothing was written (--force replaces it)" err.txt \
    || fail "import-paradox: $(cat err.txt)"
"$table" import-paradox vdr.db --force >/dev/null 2>err.txt || fail "import-paradox --force: $(cat err.txt)"
[ ! -e vdr.db.converting ] || fail "the working name was left"
cmp -s vdr.db.paradox "$fixtures/paradox/ledger.db" || fail "the Paradox table was not kept"
"$table" check >/dev/null || fail "the ledger converted with --force is not sound"
cd "$work/old"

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
# The list fits 80 columns with one line a subcommand; each one's own --help
# fits them too and gives its exit codes.
"$table" --help >help.txt || fail "--help"
subs=(create import-paradox export-csv import-csv report check summary import-statement)
[ "$(sed -n '/^Subcommands:$/,/^$/p' help.txt | grep -c .)" = $((${#subs[@]} + 1)) ] \
    || fail "--help lists the subcommands in more lines than one each: $(cat help.txt)"
for sub in "${subs[@]}"; do
    grep -qE "^  $sub +[A-Z]" help.txt || fail "--help lists no $sub"
    "$table" "$sub" --help >"help-$sub.txt" || fail "$sub --help"
    grep -q "^Exit codes: 0 " "help-$sub.txt" || fail "$sub --help gives no exit codes"
done
for page in help.txt help-*.txt; do
    while IFS= read -r line; do
        [ "${#line}" -le 80 ] || fail "$page: a line of ${#line} columns: $line"
    done <"$page"
done
grep -qx "Exit codes: 0 sound; 1 findings, or the ledger could not be read; 2 a wrong" \
    help-check.txt || fail "check --help: $(cat help-check.txt)"
if "$table" import-paradox "$work/no-such.db" -o x.db 2>err.txt; then
    fail "imported a missing table"
fi
[ "$(wc -l <err.txt)" = 1 ] || fail "error not one line: $(cat err.txt)"
# --- no target is ever a ledger, a Paradox table or an input ---------------------
mkdir "$work/guard" && cd "$work/guard"
"$table" create --demo src.db >/dev/null
"$table" export-csv src.db -o in.csv
cp "$fixtures/paradox/ledger.db" para.db
printf 'notas\n' >notes.txt
# Each writing subcommand with its input; $T stands for the target.
writers=(
    'create|create $T|'
    'import-paradox|import-paradox para.db -o $T|para.db'
    'import-csv|import-csv in.csv -o $T|in.csv'
    'export-csv|export-csv src.db -o $T|src.db'
    'report|report src.db --pdf $T|src.db'
)
# Each kind of existing target: how it is made ($IN the input), the exit
# code, the message.
targets=(
    'ledger|"$table" create --demo $T >/dev/null|1|is an SQLite ledger; a ledger is never written over'
    'Paradox table|cp para.db $T|1|is a Paradox table; it is never written over'
    'a write-ahead log, --force|printf "\067\177\006\202\000\055\342\030" >$T|1|is the journal of an SQLite ledger'
    'a rollback journal, --force|printf "\331\325\005\371\040\241\143\327" >$T|1|is the journal of an SQLite ledger'
    'the input through a link|ln -s $IN $T|1|is the file being read'
    'the input as ./name|T=./$IN|1|is the file being read'
    'another file|cp notes.txt $T|1|already exists; nothing was written (--force replaces it)'
    'another file, --force|cp notes.txt $T|0|'
    'a folder|mkdir $T; touch $T/inside|1|is a folder'
)
state() {
    find "$1" -printf '%y %s %m %l\n' | sort
    find "$1" -type f -exec sha256sum {} + | sort
}
refusals=0
for writer in "${writers[@]}"; do
    IFS='|' read -r sub cmd IN <<<"$writer"
    for entry in "${targets[@]}"; do
        IFS='|' read -r kind make code message <<<"$entry"
        [ -z "$IN" ] && [[ "$kind" == "the input"* ]] && continue
        # The one exception: a Paradox table given its own name converts in
        # place, keeping the table (tried above).
        [ "$sub" = import-paradox ] && [ "$kind" = "the input as ./name" ] && continue
        T="t-$refusals"
        eval "$make"
        before=$(state "$T")
        force=""
        [[ "$kind" == *--force ]] && force="--force"
        rc=0
        eval "\"\$table\" $cmd $force" >out.txt 2>err.txt || rc=$?
        [ "$rc" = "$code" ] || fail "$sub over $kind: exit code $rc, not $code: $(cat err.txt)"
        if [ "$code" = 1 ]; then
            [ "$before" = "$(state "$T")" ] || fail "$sub over $kind: the target changed"
            [ "$(wc -l <err.txt)" = 1 ] || fail "$sub over $kind: not one error line: $(cat err.txt)"
            grep -qF "vandrel-table: $sub: $T: $message" err.txt \
                || fail "$sub over $kind: $(cat err.txt)"
        else
            cmp -s "$T" notes.txt && fail "$sub --force left the old file"
        fi
        if compgen -G '.*.tmp-vandrel-*' >/dev/null; then
            fail "$sub over $kind: a temporary file was left"
        fi
        refusals=$((refusals + 1))
        [ "$T" = "./$IN" ] || rm -rf "$T"
    done
done
cmp -s para.db "$fixtures/paradox/ledger.db" || fail "the Paradox input changed"
[ "$(sqlite3 src.db 'SELECT count(*) FROM vdr')" -ge 35 ] || fail "the ledger input changed"

# --- the mistakes a new user makes ------------------------------------------------
expect() { # expect CODE "message" command...
    local want=$1 message=$2 rc=0
    shift 2
    "$table" "$@" >out.txt 2>err.txt || rc=$?
    [ "$rc" = "$want" ] || fail "$*: exit code $rc, not $want: $(cat err.txt)"
    [ "$(wc -l <err.txt)" = 1 ] || fail "$*: not one error line: $(cat err.txt)"
    grep -qF "$message" err.txt || fail "$*: $(cat err.txt)"
}
before=$(sha256sum src.db)
expect 1 "vandrel-table: report: src.db: is the file being read" report --pdf src.db src.db
cp src.db vdr.db
expect 1 "vandrel-table: report: vdr.db: is the file being read" report --pdf vdr.db
"$table" create c2.db >/dev/null
expect 1 "vandrel-table: export-csv: c2.db: is an SQLite ledger" export-csv src.db -o c2.db --force
ledger_bytes=$(sha256sum c2.db)
"$table" export-csv src.db >>c2.db 2>err.txt && fail "export-csv appended CSV to a ledger"
grep -q "vandrel-table: export-csv: standard output: is a ledger" err.txt || fail "$(cat err.txt)"
[ "$(sha256sum c2.db)" = "$ledger_bytes" ] || fail "the appended-to ledger changed"
printf '\067\177\006\202' >c2.db-wal
"$table" export-csv src.db >>c2.db-wal 2>err.txt && fail "export-csv appended CSV to a ledger's log"
[ "$(wc -c <c2.db-wal)" = 4 ] || fail "the appended-to log changed"
rm c2.db-wal
[ "$(sha256sum src.db)" = "$before" ] || fail "the ledger changed"
expect 1 "vandrel-table: import-paradox: src.db: is already an SQLite ledger; nothing to convert" \
    import-paradox src.db -o new.db
mkdir folder.db
expect 1 "vandrel-table: check: folder.db: is a folder" check folder.db
expect 1 "vandrel-table: export-csv: folder.db: is a folder" export-csv folder.db
expect 2 "vandrel-table: unknown subcommand 'bogus'" bogus
expect 2 "vandrel-table: report: --pdf is required" report src.db
expect 2 "vandrel-table: report: --from 2024-02-30 is not a date" report src.db --pdf x.pdf --from 2024-02-30
expect 2 "vandrel-table: summary: --by" summary src.db --by week
[ ! -e x.pdf ] || fail "a refused report left a file"
# Input without an end, and through a pipe: refused with its line, nothing left.
expect 1 "vandrel-table: import-csv: /dev/zero: line 1: a record longer than 1 MB" \
    import-csv /dev/zero -o zero.db
[ ! -e zero.db ] || fail "a refused import left a file"
printf 'ID,Fecha,Concepto,Debe,Haber\n2,,b,,\n1,,a,,\n' | "$table" import-csv /dev/stdin -o piped.db \
    2>err.txt && fail "imported a pipe it could not read twice"
grep -q "cannot be read a second time" err.txt || fail "pipe: $(cat err.txt)"

# --- values another program stored, and formulas, out and back exactly ------------
"$table" create odd.db >/dev/null
sqlite3 odd.db "INSERT INTO vdr (ID, Fecha, Concepto, Debe, Haber) VALUES
    (1, '2024-01-01', '=cmd|'' /C calc''!A0', 'mucho', x'00ff'),
    (2, '31/12/2024', '+1+1', 0.1, 1e300), (3, 45000.5, printf('%.200c', 'x'), -2, NULL),
    (9223372036854775807, NULL, '''ya', NULL, NULL);"
"$table" export-csv odd.db -o odd.csv 2>odd.err || fail "export-csv of odd values"
[ "$(wc -l <odd.err)" = 5 ] || fail "odd values not each listed: $(cat odd.err)"
grep -qF "'=cmd|' /C calc'!A0" odd.csv || fail "a formula went out unguarded: $(cat odd.csv)"
"$table" import-csv odd.csv -o odd2.db --as-stored >/dev/null 2>&1 || fail "import-csv --as-stored"
q="SELECT group_concat(quote(ID)||quote(Fecha)||quote(Concepto)||quote(Debe)||quote(Haber)||typeof(Debe), '|') FROM vdr"
[ "$(sqlite3 odd.db "$q")" = "$(sqlite3 odd2.db "$q")" ] || fail "odd values did not come back as stored"
"$table" check odd2.db >check.out && fail "check called a ledger with no number left sound"
grep -q "Entry ID 9223372036854775807: ID is within 1000" check.out || fail "check: $(cat check.out)"
grep -qF "Entry ID 2: Haber holds 1e+300, more than an amount Vandrel can add holds" check.out \
    || fail "check: $(cat check.out)"
# check: 0 sound; 1 findings, or a ledger it cannot read; 2 a wrong command line.
for case in "0|src.db" "1|odd2.db" "1|no-such.db" "2|src.db --bogus"; do
    want=${case%%|*}
    read -ra args <<<"${case#*|}"
    code=0
    "$table" check "${args[@]}" >/dev/null 2>&1 || code=$?
    [ "$code" = "$want" ] || fail "check ${args[*]}: exit code $code, not $want"
done
"$table" --version | grep -qE '^vandrel-table [0-9]+\.[0-9]+' || fail "--version"

# --- another program's write lock: waited out when short, one error line when long ---
# Another program holds vdr.db's write lock, which keeps readers out too,
# from the moment this returns until release_lock.
hold_lock() {
    rm -f lock.held lock.in
    mkfifo lock.in
    sqlite3 vdr.db <lock.in >lock.log 2>&1 &
    locker=$!
    exec 7>lock.in
    printf '%s\n' "BEGIN EXCLUSIVE;" ".shell touch lock.held" >&7
    wait_until 20 test -e lock.held || fail "the lock was not taken: $(cat lock.log)"
}
release_lock() {
    printf '%s\n' "COMMIT;" >&7
    exec 7>&-
    wait_until 20 ended "$locker" || fail "the lock was not given back"
    wait "$locker" || true
    rm -f lock.held lock.in lock.log
}
# Whether process $1 is in a timed wait, as the engine's wait for a lock
# is, or has ended.
waiting_or_ended() {
    case "$(cat "/proc/$1/wchan" 2>/dev/null)" in hrtimer_nano*) return 0 ;; esac
    ended "$1"
}
# A lock let go while check waits for it is waited out.
hold_lock
"$table" check >check.out 2>check.err &
checker=$!
wait_until 20 waiting_or_ended "$checker" || fail "check neither waited for the lock nor ended"
release_lock
wait_until 20 ended "$checker" || fail "check did not end once the lock was let go"
code=0
wait "$checker" || code=$?
[ "$code" = 0 ] || fail "check under a short lock: $(cat check.out check.err)"
grep -q "^vdr.db: sound" check.out || fail "check under a short lock: $(cat check.out)"
# A lock held past the wait is the check's own failure, said once.
hold_lock
expect 1 "vandrel-table: check: vdr.db: The table is locked by another program." check
[ ! -s out.txt ] || fail "a lock reported as a finding: $(cat out.txt)"
# Every subcommand that reads the ledger says it in the same line, the
# ledger named as typed, and writes nothing.
locked_before=$(sha256sum vdr.db)
n43=$fixtures/statements/norma43/sergief_movements.n43
for case in "summary|summary" "export-csv|export-csv" "export-csv|export-csv -o locked.csv" \
    "report|report --pdf locked.pdf" \
    "import-statement|import-statement --into vdr.db $n43"; do
    read -ra args <<<"${case#*|}"
    line="vandrel-table: ${case%%|*}: vdr.db: The table is locked by another program."
    expect 1 "$line" "${args[@]}"
    grep -qxF "$line" err.txt || fail "${args[*]} under a lock: $(cat err.txt)"
    [ ! -s out.txt ] || fail "${args[*]} under a lock wrote: $(cat out.txt)"
done
if [ -e locked.csv ] || [ -e locked.pdf ]; then
    fail "a subcommand under a lock left a file"
fi
release_lock
[ "$(sha256sum vdr.db)" = "$locked_before" ] || fail "the locked ledger changed"

# --- interrupted: no file, no temporary file -----------------------------------------
sqlite3 src.db "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
    INSERT INTO vdr (Fecha, Concepto, Debe) SELECT '2024-01-10', 'Entrada ' || i, i FROM n;"
"$table" report src.db --pdf long.pdf >/dev/null 2>&1 &
report_pid=$!
report_started() {
    compgen -G '.long.pdf.tmp-vandrel-*' >/dev/null
}
# A report that ended before its file showed is interrupted all the same.
wait_until 2 report_started || true
kill -INT "$report_pid"
rc=0
wait "$report_pid" || rc=$?
if [ "$rc" != 0 ]; then
    [ "$rc" = 130 ] || fail "an interrupted report ended with $rc"
    [ ! -e long.pdf ] || fail "an interrupted report left its PDF"
fi
compgen -G '.*.tmp-vandrel-*' >/dev/null && fail "an interrupted report left a temporary file"

# --- import-statement against hostile statements ----------------------------------
mkdir "$work/statements" && cd "$work/statements"
"$table" create >/dev/null
# An internal entity of 4,000 characters referenced 100,000 times: refused
# at once, within a memory limit, never an abort.
{
    printf '<?xml version="1.0"?>\n<!DOCTYPE Document [<!ENTITY e "%s">]>\n' "$(printf '%04000d' 0)"
    printf '<Document xmlns="urn:iso:std:iso:20022:tech:xsd:camt.053.001.02"><BkToCstmrStmt><Stmt><Ntry><AddtlNtryInf>'
    for _ in $(seq 1000); do printf '&e;%.0s' $(seq 100); done
    printf '</AddtlNtryInf></Ntry></Stmt></BkToCstmrStmt></Document>\n'
} >bomb.xml
rc=0
# AddressSanitizer's shadow takes terabytes of address space, which no
# ulimit -v leaves: a sanitizer build bounds the memory in use instead.
if grep -q __asan_init "$table"; then
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=1000" \
        "$table" import-statement --format camt bomb.xml >/dev/null 2>err.txt || rc=$?
else
    (ulimit -v 1000000 && "$table" import-statement --format camt bomb.xml) >/dev/null 2>err.txt || rc=$?
fi
[ "$rc" = 1 ] || fail "an entity bomb ended with $rc: $(head -c 300 err.txt)"
grep -qx "vandrel-table: import-statement: bomb.xml: line 2: a document type declaration.*" err.txt \
    || fail "an entity bomb: $(head -c 300 err.txt)"
# Input without an end, through a pipe: refused where it passes a bound, at once.
rc=0
(head -1 "$fixtures/statements/norma43/sequra_example1.n43"; yes '') \
    | timeout 60 "$table" import-statement --dry-run /dev/stdin >/dev/null 2>err.txt || rc=$?
[ "$rc" = 1 ] || fail "endless blank lines ended with $rc: $(cat err.txt)"
grep -qx "vandrel-table: import-statement: /dev/stdin: line 10002: more than 10000 blank lines in a row, which no statement has; nothing past them is read" \
    err.txt || fail "endless blank lines: $(cat err.txt)"
rc=0
timeout 60 "$table" import-statement --dry-run --format qif /dev/urandom >/dev/null 2>err.txt || rc=$?
[ "$rc" = 1 ] || fail "endless random bytes ended with $rc: $(cat err.txt)"
grep -qE "^vandrel-table: import-statement: /dev/urandom: line [0-9]+: the statement goes on past 256 MB, more than any statement holds; nothing past that is read$" \
    err.txt || fail "endless random bytes: $(cat err.txt)"
# Ctrl+C while it waits for a pipe, before the first byte and in the reading
# pass: said in one line, exit 130, nothing imported.
reading_a_pipe() {
    case "$(cat "/proc/$1/wchan" 2>/dev/null)" in *pipe*) return 0 ;; esac
    return 1
}
for given in 0 81; do
    rm -f slow.pipe && mkfifo slow.pipe
    "$table" import-statement slow.pipe >out.txt 2>err.txt &
    pid=$!
    exec 3>slow.pipe # open once the tool has opened it
    head -c "$given" "$fixtures/statements/norma43/sequra_example1.n43" >&3
    wait_until 5 reading_a_pipe "$pid" || true
    kill -INT "$pid"
    rc=0
    wait "$pid" || rc=$?
    exec 3>&-
    [ "$rc" = 130 ] || fail "interrupted after $given bytes of a pipe: exit $rc: $(cat err.txt)"
    [ "$(cat err.txt)" = "vandrel-table: import-statement: interrupted; nothing was imported" ] \
        || fail "interrupted after $given bytes of a pipe: $(cat err.txt)"
    [ ! -s out.txt ] || fail "interrupted after $given bytes of a pipe: $(cat out.txt)"
done
[ "$(sqlite3 vdr.db 'SELECT count(*) FROM vdr')" = 0 ] || fail "an interrupted import added entries"
# A bank's download as it comes, with no options: a zipped workbook named
# .xls is a workbook, and through a pipe too; a second import adds nothing.
cp "$fixtures/statements/spreadsheet/bbva_movimientos_nov2025.xlsx" movimientos.xls
"$table" import-statement --dry-run /dev/stdin <movimientos.xls >out.txt 2>err.txt \
    || fail "a workbook through a pipe: $(cat err.txt)"
grep -qx "/dev/stdin: sheet 'Informe BBVA', header in row 5: .*" out.txt \
    || fail "a workbook's dry run: $(head -c 300 out.txt)"
for added in 22 0; do
    "$table" import-statement movimientos.xls >out.txt 2>err.txt || fail "a workbook: $(cat err.txt)"
    grep -q "; 22 movements read, $added added" out.txt || fail "a workbook: $(cat out.txt)"
done

# --- a full disk: every writer fails, says so, and leaves the old file -----------
mkdir small
full_disk='
    mount --make-rprivate / && mount -t tmpfs -o size=64k tmpfs small || exit 77
    printf "notas\n" >small/old
    for run in "report bulk.db --pdf small/old" "export-csv bulk.db -o small/old" \
        "import-csv bulk.csv -o small/old"; do
        rc=0
        $table $run --force 2>small.err || rc=$?
        [ "$rc" = 1 ] || { echo "$run: exit code $rc"; exit 1; }
        grep -q "^vandrel-table: .*: small/old: " small.err || { cat small.err; exit 1; }
        [ "$(cat small/old)" = notas ] || { echo "$run: the old file changed"; exit 1; }
        [ "$(ls -A small)" = old ] || { echo "$run: left $(ls -A small)"; exit 1; }
    done'
"$table" import-paradox "$fixtures/paradox/bulk.db" -o bulk.db >/dev/null
"$table" export-csv bulk.db -o bulk.csv
rc=0
table="$table" unshare -m bash -c "$full_disk" 2>&1 || rc=$?
if [ "$rc" = 77 ] || ! unshare -m true 2>/dev/null; then
    echo "skipped: a full disk (no tmpfs mount allowed here)"
elif [ "$rc" != 0 ]; then
    fail "a full disk: see above"
fi

# --- a terminal sees a ledger's control characters written out, a pipe the bytes -
"$table" create esc.db >/dev/null
sqlite3 esc.db "INSERT INTO vdr (Fecha, Concepto) VALUES ('2024-01-01', 'A' || char(27) || '[31mRED')"
if command -v script >/dev/null; then
    script -qec "$table export-csv esc.db" /dev/null >tty.txt
    grep -qF 'A\x1b[31mRED' tty.txt || fail "export-csv to a terminal: $(od -c tty.txt | head)"
    grep -q $'\x1b' tty.txt && fail "export-csv to a terminal sent an escape"
else
    echo "skipped: export-csv to a terminal (no script(1) here)"
fi
"$table" export-csv esc.db | grep -q $'A\x1b\\[31mRED' || fail "a pipe did not get the bytes"

# --- another account writes a WAL ledger in a folder the reader cannot write -----
# Each write adds two entries that balance: every export the reader gets
# balances, or it is refused with one line; none is torn.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null \
    && setpriv --reuid=nobody --regid=nogroup --clear-groups true 2>/dev/null; then
    shared=$(mktemp -d /tmp/vandrel-shared-XXXXXX)
    chmod 755 "$shared"
    "$table" create "$shared/vdr.db" >/dev/null
    sqlite3 "$shared/vdr.db" "PRAGMA journal_mode=WAL" >/dev/null
    (
        while [ ! -e "$shared/stop" ]; do
            sqlite3 "$shared/vdr.db" "BEGIN; INSERT INTO vdr (Fecha, Debe) VALUES ('2024-01-01', 1.25);
                INSERT INTO vdr (Fecha, Haber) VALUES ('2024-01-01', 1.25); COMMIT;" 2>/dev/null
        done
    ) &
    writer=$!
    balanced=0
    for run in $(seq 40); do
        rc=0
        setpriv --reuid=nobody --regid=nogroup --clear-groups \
            "$table" export-csv "$shared/vdr.db" >"$shared/out.csv" 2>"$shared/err.txt" || rc=$?
        if [ "$rc" = 0 ]; then
            awk -F, 'NR > 1 { d += $4; h += $5; n++ } END { exit !(d == h && n % 2 == 0) }' \
                "$shared/out.csv" || { touch "$shared/stop"; fail "run $run: a torn export"; }
            balanced=$((balanced + 1))
        else
            [ "$(wc -l <"$shared/err.txt")" = 1 ] \
                && grep -q "cannot be read while another program writes it\|locked by another program" \
                    "$shared/err.txt" \
                || { touch "$shared/stop"; fail "run $run: $(cat "$shared/err.txt")"; }
        fi
    done
    touch "$shared/stop"
    wait "$writer"
    # With nobody writing (the last writer's log taken back), every reader reads it.
    sqlite3 "$shared/vdr.db" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
    for run in "check $shared/vdr.db" "summary $shared/vdr.db" "export-csv $shared/vdr.db"; do
        setpriv --reuid=nobody --regid=nogroup --clear-groups $table $run >/dev/null 2>"$shared/err.txt" \
            || fail "$run as another account: $(cat "$shared/err.txt")"
    done
    rm -rf "$shared"
    [ "$balanced" -gt 0 ] || fail "no export while another account wrote"
else
    echo "skipped: another account writing a WAL ledger (needs root and setpriv)"
fi

# --- the file size limit: as a full disk, one line naming the limit -------------
printf "notas\n" >limited
for run in "report bulk.db --pdf limited" "export-csv bulk.db -o limited" \
    "import-csv bulk.csv -o limited"; do
    rc=0
    (ulimit -f 8 && exec $table $run --force) 2>limit.err || rc=$?
    [ "$rc" = 1 ] || fail "$run under ulimit -f: exit code $rc: $(cat limit.err)"
    [ "$(wc -l <limit.err)" = 1 ] || fail "$run under ulimit -f: $(cat limit.err)"
    grep -q "^vandrel-table: .*limited: .*the file size limit of 8192 bytes (ulimit -f)" limit.err \
        || fail "$run under ulimit -f: $(cat limit.err)"
    [ "$(cat limited)" = notas ] || fail "$run under ulimit -f: the old file changed"
    compgen -G '.limited.tmp-vandrel-*' >/dev/null && fail "$run under ulimit -f left its temporary"
done

# --- amounts in messages: the locale's separators, every decimal kept -----------
printf 'ID,Fecha,Concepto,Debe,Haber\n1,2024-01-02,A,1234567.5,\n2,2024-01-03,B,,0.0001\n' >amounts.csv
for case in "es_ES:Debe total 1.234.567,50, Haber total 0,0001." \
    "en_US:Debe total 1,234,567.50, Haber total 0.0001."; do
    lang=${case%%:*}
    locale -a 2>/dev/null | grep -qi "^$lang\.utf-\?8$" || continue
    LC_ALL=$lang.UTF-8 "$table" import-csv amounts.csv -o "amounts-$lang.db" >amounts.out \
        || fail "import-csv under $lang"
    grep -qF "${case#*:}" amounts.out || fail "amounts under $lang: $(cat amounts.out)"
done

echo "10 passed, 0 failed ($refusals refusals)"
