# The README's test command: builds everything and runs every test. A
# warning fails the build. This build also gives the tidy step its compile
# commands and the desktop and package steps what they install, so it is
# configured as the package is: for /usr, with Debian's hardening flags.
bash scripts/test -DVANDREL_WERROR=ON -DCMAKE_INSTALL_PREFIX=/usr -DVANDREL_DEBIAN_BUILD_FLAGS=ON

# A test's name is how a failure is followed from one run to the next: it is
# the same in every build and short enough to read in a line.
test_names="$(ctest --test-dir "${VANDREL_BUILD_DIR:-build}" -N | sed -n 's/^ *Test *#[0-9]*: //p')"
test_long="$(awk 'length > 80' <<<"$test_names")"
[ -z "$test_long" ] || { echo "test names over 80 characters:" >&2; echo "$test_long" >&2; exit 1; }
echo "$(wc -l <<<"$test_names") tests, every name at most 80 characters"
