# The tests again in a build of their own with AddressSanitizer and
# UndefinedBehaviorSanitizer, leak detection on. Every sanitizer report is
# written to a file as well, so one from a child process or from a program a
# test script runs fails the step even when its exit code was not looked at.

san_build=build-asan
san_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$san_build" -DCMAKE_BUILD_TYPE=Debug -DVANDREL_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="$san_flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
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
