# Static analysis: clang-tidy with the repository's .clang-tidy on every
# C++ file the test build compiles (its compile_commands.json), and on our
# headers through them. A finding fails the step. Why each family is on:
#   bugprone-*         code that compiles and is wrong all the same: a
#                      forwarding reference moved, a product widened after
#                      it overflowed, an exception escaping main, a byte
#                      buffer handled as a C string.
#   performance-*      copies and reallocations nobody meant: a parameter
#                      copied to be read, a return the const of a local
#                      turns into a copy, a vector grown a push at a time.
#   readability-braces-around-statements
#                      the house rule "braces always": clang-format 14
#                      cannot see a brace-less if or for; this check can.
#   misc-unused-*      an unused parameter, alias, using or declaration is
#                      a leftover or a mistake.
#   modernize-use-override
#                      a virtual without override stops overriding silently
#                      when the base's signature changes.
#   cppcoreguidelines-pro-type-member-init
#                      a member a constructor leaves uninitialised.
# Left out: bugprone-easily-swappable-parameters, which names every two
# neighbouring parameters of one type (52 in the tree, (path, table) among
# them); its remedy is a type of its own for each, an interface change.
# And performance-inefficient-string-concatenation, which names every
# a + b + c of an error message or a test's text, none of them on a path
# where the temporaries cost anything; a concatenation that does shows in
# bench/.
tidy_build="${VANDREL_BUILD_DIR:-build}"
[ -f "$tidy_build/compile_commands.json" ] \
    || { echo "no $tidy_build/compile_commands.json: the test step makes it" >&2; exit 1; }
clang-tidy --version | sed -n 's/^ *//; /version/p'
tidy_log="$(mktemp)"
at_exit "rm -f '$tidy_log'"
tidy_rc=0
tidy_root="$(printf '%s' "$PWD" | sed 's/[][\.*^$()+?{}|]/\\&/g')"
tidy_files="^$tidy_root/(src|tools|tests|bench|resources)/"
run-clang-tidy -p "$tidy_build" -j "$(nproc)" -quiet "$tidy_files" >"$tidy_log" 2>&1 || tidy_rc=$?
# Each file's command and clang's count of what it did not show are noise;
# the findings with their lines are what to read.
sed 's/\x1b\[[0-9;]*m//g' "$tidy_log" | grep -v -e '^clang-tidy-[0-9]* ' -e ' warnings\? generated\.$' \
    -e '^Suppressed [0-9]* warnings' -e '^Use -header-filter=' || true
[ "$tidy_rc" -eq 0 ] || { echo "clang-tidy found the above" >&2; exit 1; }
echo "clang-tidy: no findings in $(grep -c '^clang-tidy-[0-9]* ' "$tidy_log") files and their headers"
