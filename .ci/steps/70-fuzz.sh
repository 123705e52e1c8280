# Fuzzing: every fuzz_* target of the clang build (60-sanitizers.sh) runs at
# once, one a core, for VANDREL_FUZZ_SECONDS (60) each: the CPU time of ten
# minutes in one. Each starts from its committed corpus and the inputs that
# once made it fail (tests/fuzz/corpus/<what>/, regressions/<what>/). A
# crash, a sanitizer report, a failed check or an input that hangs fails
# the step; its input is printed. tests/fuzz/run --merge does the same and
# keeps what the run found in the corpus, for a developer to commit.
bash tests/fuzz/run --seconds "${VANDREL_FUZZ_SECONDS:-60}" build-clang
