# The Debian package as a user gets it: built with CPack, checked by
# lintian (an error fails the step; the warnings are printed), installed
# with apt-get, its vandrel-table making a demo ledger in a fresh folder and
# its vandrel showing the window there under Xvfb, then purged, leaving none
# of its files behind.

pkg_sudo=""
[ "$(id -u)" -eq 0 ] || pkg_sudo="sudo"
# Made from the test build (50-test.sh): it is configured for /usr with
# Debian's hardening flags, as a build of the package's own would be, so the
# package holds the very files the tests ran against. The install rules
# take no test or benchmark.
pkg_build="${VANDREL_BUILD_DIR:-build}"
for pkg_setting in CMAKE_INSTALL_PREFIX:PATH=/usr VANDREL_DEBIAN_BUILD_FLAGS:BOOL=ON \
    CMAKE_BUILD_TYPE:STRING=RelWithDebInfo; do
    grep -qx "$pkg_setting" "$pkg_build/CMakeCache.txt" \
        || { echo "$pkg_build is not configured with $pkg_setting" >&2; exit 1; }
done
rm -f "$pkg_build"/vandrel_*.deb
(cd "$pkg_build" && cpack -G DEB >/dev/null)
pkg_files=("$pkg_build"/vandrel_*_*.deb)
[ "${#pkg_files[@]}" -eq 1 ] && [ -f "${pkg_files[0]}" ] || { echo "no package made" >&2; exit 1; }
pkg_deb="$(cd "$(dirname "${pkg_files[0]}")" && pwd)/$(basename "${pkg_files[0]}")"
echo "package: ${pkg_deb##*/}"
dpkg-deb --field "$pkg_deb" Depends

pkg_work="$(mktemp -d)"
at_exit "rm -rf '$pkg_work'"
pkg_lintian=0
lintian --fail-on error "$pkg_deb" >"$pkg_work/lintian" 2>&1 || pkg_lintian=$?
grep -v "running with root privileges" "$pkg_work/lintian" || true
[ "$pkg_lintian" -eq 0 ] || { echo "lintian found errors" >&2; exit 1; }
# Built with Debian's hardening flags and spelled right: not even lintian's
# informational and pedantic tags name a hardening or spelling fault.
lintian -I --pedantic "$pkg_deb" >"$pkg_work/lintian-pedantic" 2>&1 || true
if grep -E ": (hardening-|spelling-error-|capitalization-error-)" "$pkg_work/lintian-pedantic" >&2; then
    echo "lintian finds hardening or spelling faults" >&2
    exit 1
fi
at_exit "$pkg_sudo apt-get purge -y -q vandrel >/dev/null 2>&1 || true"
DEBIAN_FRONTEND=noninteractive $pkg_sudo apt-get install -y -q --no-install-recommends "$pkg_deb" >/dev/null
dpkg-query -L vandrel | sort >"$pkg_work/files"
# Stripped as Debian strips: no ELF file keeps the compiler's .comment.
while read -r pkg_path; do
    if [ -f "$pkg_path" ] && [ ! -L "$pkg_path" ] && [ "$(head -c 4 "$pkg_path" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] \
        && readelf -S --wide "$pkg_path" | grep -qF " .comment "; then
        echo "$pkg_path keeps its .comment section" >&2
        exit 1
    fi
done <"$pkg_work/files"

# The installed tool and program, from the system's folders, in a fresh folder.
mkdir "$pkg_work/ledger"
(cd "$pkg_work/ledger" && /usr/bin/vandrel-table create --demo >/dev/null)
[ -s "$pkg_work/ledger/vdr.db" ] || { echo "vandrel-table made no ledger" >&2; exit 1; }
/usr/bin/vandrel --version

# The ledger is of Vandrel's own type, as a desktop's file manager reads it
# (GIO, through shared-mime-info's database); any other SQLite file is not.
cp "$pkg_work/ledger/vdr.db" "$pkg_work/ledger/other.sqlite"
for pkg_case in "vdr.db application/x-vandrel-ledger" "other.sqlite application/vnd.sqlite3"; do
    read -r pkg_name pkg_expected <<<"$pkg_case"
    pkg_type="$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$pkg_work/ledger/$pkg_name")"
    [ "$pkg_type" = "$pkg_expected" ] \
        || { echo "$pkg_name is of type '$pkg_type', not $pkg_expected" >&2; exit 1; }
done
rm "$pkg_work/ledger/other.sqlite"
echo "vdr.db is application/x-vandrel-ledger after the install"

for pkg_n in $(seq 0 40); do
    pkg_display=$((150 + ($$ + pkg_n) % 700))
    [ -e "/tmp/.X11-unix/X$pkg_display" ] || [ -e "/tmp/.X$pkg_display-lock" ] || break
done
Xvfb ":$pkg_display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$pkg_work/xvfb.log" 2>&1 &
pkg_xvfb=$!
at_exit "kill $pkg_xvfb 2>/dev/null || true"
for _ in $(seq 100); do
    DISPLAY=":$pkg_display" xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.05
done
mkdir -m 0700 "$pkg_work/runtime"
(cd "$pkg_work/ledger" && DISPLAY=":$pkg_display" XDG_RUNTIME_DIR="$pkg_work/runtime" \
    QT_QPA_PLATFORM=xcb /usr/bin/vandrel >"$pkg_work/run.log" 2>&1) &
pkg_program=$!
# The main window, not the error box: it opens at its stored outer size.
pkg_window=""
for _ in $(seq 200); do
    for pkg_id in $(DISPLAY=":$pkg_display" xdotool search --onlyvisible --name '^Vandrel$' 2>/dev/null); do
        case "$(DISPLAY=":$pkg_display" xdotool getwindowgeometry "$pkg_id")" in
        *"696x462"*) pkg_window=$pkg_id ;;
        esac
    done
    [ -n "$pkg_window" ] && break
    sleep 0.1
done
[ -n "$pkg_window" ] || { echo "the installed vandrel showed no window" >&2; cat "$pkg_work/run.log" >&2; exit 1; }
# The menu entry names the window's class, so a dock groups the two.
pkg_class="$(DISPLAY=":$pkg_display" xprop -id "$pkg_window" WM_CLASS | sed 's/.*", "\(.*\)"$/\1/')"
kill -TERM "$pkg_program" 2>/dev/null || true
wait "$pkg_program" || true
grep -qx "StartupWMClass=$pkg_class" /usr/share/applications/org.vandrel.Vandrel.desktop \
    || { echo "the window's class '$pkg_class' is not the entry's StartupWMClass" >&2; exit 1; }
echo "installed vandrel showed its window, class $pkg_class"

DEBIAN_FRONTEND=noninteractive $pkg_sudo apt-get purge -y -q vandrel >/dev/null
if dpkg-query -W -f='${Status}\n' vandrel 2>/dev/null | grep -q "installed"; then
    echo "vandrel is still installed after the purge" >&2
    exit 1
fi
pkg_left=0
while read -r pkg_path; do
    # Folders the system shares (/usr, /usr/share/...) stay; the package's own go.
    if [ -e "$pkg_path" ] && { [ ! -d "$pkg_path" ] || [[ "$pkg_path" == *vandrel* ]]; }; then
        echo "left after the purge: $pkg_path" >&2
        pkg_left=1
    fi
done <"$pkg_work/files"
[ "$pkg_left" -eq 0 ]
echo "purged: nothing of the package is left in /usr"
