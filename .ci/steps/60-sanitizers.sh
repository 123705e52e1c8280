# One clang build serves the sanitizers and the fuzzers: every library and
# test is built with AddressSanitizer and UndefinedBehaviorSanitizer and the
# coverage libFuzzer needs (-DVANDREL_FUZZ=ON), a warning failing it as in
# the GCC build. The tests run in it with leak detection on (the fuzz
# targets replay their corpus and regressions among them); the fuzz step
# then fuzzes its targets. Every sanitizer report is written to a file as
# well, so one from a child process or from a program a test script runs
# fails the step even when its exit code was not looked at.

san_build=build-clang
CC=clang CXX=clang++ cmake -S . -B "$san_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANDREL_FUZZ=ON -DVANDREL_BUILD_BENCH=OFF -DVANDREL_WERROR=ON >/dev/null
cmake --build "$san_build" --parallel "$(nproc)"

san_reports="$(mktemp -d)"
at_exit "rm -rf '$san_reports'"
# Qt and its libraries have no frame pointers: the slow unwinder gives the
# whole stack, which the suppression's function name needs.
san_rc=0
ASAN_OPTIONS="detect_leaks=1:fast_unwind_on_malloc=0:exitcode=86:log_path=$san_reports/asan" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86:log_path=$san_reports/ubsan" \
LSAN_OPTIONS="suppressions=$PWD/tests/lsan-suppressions.txt:print_suppressions=0" \
    ctest --test-dir "$san_build" --output-on-failure --parallel "$(nproc)" || san_rc=$?
if compgen -G "$san_reports/*" >/dev/null; then
    echo "sanitizer reports:"
    for san_report in "$san_reports"/*; do
        echo "--- ${san_report##*/}"
        head -n 80 "$san_report"
    done
    san_rc=1
fi
[ "$san_rc" -eq 0 ]

# Both builds list the same tests under the same names.
diff <(ctest --test-dir "${VANDREL_BUILD_DIR:-build}" -N | sed -n 's/^ *Test *#[0-9]*: //p') \
    <(ctest --test-dir "$san_build" -N | sed -n 's/^ *Test *#[0-9]*: //p') \
    || { echo "the GCC and clang builds name their tests differently" >&2; exit 1; }
