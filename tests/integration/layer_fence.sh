#!/usr/bin/env bash
# The layers as the build holds them: a library's sources find its own
# headers and those of the libraries it links, and no others. Each case
# compiles one #include with the include path the build gives the library.
set -euo pipefail
compiler=$1
paths=$2
failed=0

# library                 header                                   expected
cases=(
    "vandrel_locale          platform/locale/Currency.h               found"
    "vandrel_locale          platform/base/Exception.h                found"
    "vandrel_locale          platform/db/TTable.h                     missing"
    "vandrel_db              platform/db/TTable.h                     found"
    "vandrel_db              ledger/LedgerTable.h                     missing"
    "vandrel_db              QString                                  missing"
    "vandrel_ledger          ledger/LedgerTable.h                     found"
    "vandrel_ledger          platform/widgets/TDBGrid.h               missing"
    "vandrel_ledger          ui/TMainForm.h                           missing"
    "vandrel_filter          filter/DateRangeFilter.h                 found"
    "vandrel_filter          ledger/LedgerTable.h                     missing"
    "vandrel_report_engine   platform/report/TQuickRep.h              found"
    "vandrel_report_engine   platform/report/widgets/PrintReport.h    missing"
    "vandrel_ledger_report   platform/widgets/TDBGrid.h               missing"
    "vandrel_file            platform/file/SafeFile.h                 found"
    "vandrel_file            platform/db/TTable.h                     missing"
    "vandrel_statement       platform/statement/Statement.h           found"
    "vandrel_statement       ledger/LedgerTable.h                     missing"
    "vandrel_statement       platform/widgets/TDBGrid.h               missing"
    "vandrel_shell           platform/shell/ShellQuote.h              found"
    "vandrel_shell           platform/base/Utf8.h                     found"
    "vandrel_shell           platform/locale/Currency.h               missing"
)

for case in "${cases[@]}"; do
    read -r library header expected <<<"$case"
    flags=()
    while IFS= read -r dir; do
        [ -n "$dir" ] && flags+=("-I$dir")
    done <"$paths/$library.include"
    if out=$(printf '#include "%s"\n' "$header" \
        | "$compiler" -std=c++20 -fsyntax-only "${flags[@]}" -x c++ - 2>&1); then
        found=found
    elif grep -qE "$header(: No such file|' file not found)" <<<"$out"; then
        found=missing
    else
        echo "FAIL: $library, $header: neither compiles nor is missing:" >&2
        echo "$out" | head -n 5 >&2
        failed=1
        continue
    fi
    if [ "$found" != "$expected" ]; then
        echo "FAIL: $library: $header is $found, should be $expected" >&2
        failed=1
    fi
done
exit "$failed"
