# Fuzzing: every fuzz_* target, built by clang with libFuzzer and the address
# and undefined-behaviour sanitizers, runs for a bounded time from a copy of
# its seed corpus (tests/fuzz/corpus/<what>/). A crash, a sanitizer report, a
# failed check or an input that hangs fails the step; its input is printed.

fuzz_build=build-fuzz
fuzz_seconds="${VANDREL_FUZZ_SECONDS:-60}"
CC=clang CXX=clang++ cmake -S . -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANDREL_FUZZ=ON -DVANDREL_BUILD_BENCH=OFF >/dev/null
cmake --build "$fuzz_build" --target vandrel_fuzz --parallel "$(nproc)"

fuzz_out="$(mktemp -d)"
at_exit "rm -rf '$fuzz_out'"
fuzz_failed=0
for fuzz_bin in "$fuzz_build"/tests/fuzz/fuzz_*; do
    [ -f "$fuzz_bin" ] && [ -x "$fuzz_bin" ] || continue
    fuzz_name="${fuzz_bin##*/}"
    fuzz_what="${fuzz_name#fuzz_}"
    fuzz_seeds="tests/fuzz/corpus/$fuzz_what"
    if [ ! -d "$fuzz_seeds" ]; then
        echo "$fuzz_name: no seed corpus in $fuzz_seeds"
        fuzz_failed=1
        continue
    fi
    mkdir -p "$fuzz_out/$fuzz_what/corpus"
    fuzz_log="$fuzz_out/$fuzz_what/log"
    fuzz_rc=0
    "$fuzz_bin" -max_total_time="$fuzz_seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$fuzz_out/$fuzz_what/" \
        "$fuzz_out/$fuzz_what/corpus" "$fuzz_seeds" >"$fuzz_log" 2>&1 || fuzz_rc=$?
    # Edges reached of the edges instrumented, and the speed of the run.
    fuzz_edges="$(sed -n 's/.*Loaded [0-9]* modules *(\([0-9]*\) inline 8-bit counters).*/\1/p' "$fuzz_log" | head -n1)"
    fuzz_cov="$(grep -o 'cov: [0-9]*' "$fuzz_log" | tail -n1 | cut -d' ' -f2)"
    fuzz_runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_log")"
    fuzz_speed="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$fuzz_log")"
    echo "$fuzz_name: ${fuzz_runs:-?} runs, ${fuzz_speed:-?} exec/s, coverage ${fuzz_cov:-?} of ${fuzz_edges:-?} edges, corpus $(ls "$fuzz_out/$fuzz_what/corpus" | wc -l) new inputs"
    if [ "$fuzz_rc" -ne 0 ]; then
        fuzz_failed=1
        echo "$fuzz_name: FINDING (exit $fuzz_rc)"
        tail -n 60 "$fuzz_log"
        for fuzz_artifact in "$fuzz_out/$fuzz_what"/crash-* "$fuzz_out/$fuzz_what"/timeout-* \
            "$fuzz_out/$fuzz_what"/oom-* "$fuzz_out/$fuzz_what"/leak-*; do
            [ -f "$fuzz_artifact" ] || continue
            echo "input ${fuzz_artifact##*/} (run it again with: $fuzz_bin <file>):"
            od -A d -c "$fuzz_artifact" | head -n 20
        done
    fi
done
[ "$fuzz_failed" -eq 0 ]
