#!/usr/bin/env bash
# What a screen reader gets: the program and the controls' window on an X
# display of their own, on a session bus with the accessibility bus started,
# read over AT-SPI by accessibility_tree.py.
set -euo pipefail

vandrel=$1
table=$2
controls=$3
xping=$4
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ -z "${VANDREL_IN_SESSION_BUS:-}" ]; then
    # A session bus of the test's own, ended with it.
    export VANDREL_IN_SESSION_BUS=1
    exec dbus-run-session -- bash "${BASH_SOURCE[0]}" "$@"
fi

# shellcheck source=tests/integration/xsession.sh
source "$here/xsession.sh"

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
bus_pid=$!
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export QT_ACCESSIBILITY=1
# The scripts import accessibility_wait.py: no compiled copy of it is left
# in the source tree.
export PYTHONDONTWRITEBYTECODE=1

cd "$work"
"$table" create --demo vdr.db >/dev/null
"$vandrel" >"$work/run.log" 2>&1 &
program_pid=$!
"$controls" >"$work/controls.log" 2>&1 &
controls_pid=$!
stop() {
    kill "$program_pid" "$controls_pid" "$bus_pid" 2>/dev/null || true
    wait "$program_pid" "$controls_pid" 2>/dev/null || true
}
trap 'stop; cleanup' EXIT

id=$(window) || fail "no main window"
rc=0
/usr/bin/python3 "$here/accessibility_tree.py" program controls || rc=$?
[ "$rc" -eq 0 ] || fail "the accessibility tree is not as a screen reader needs it"

# What a reader hears as the window is worked with the keyboard; a print
# run too where there is a printer to print on.
print=""
if LC_ALL=C lpstat -d 2>/dev/null | grep -qi "system default destination"; then
    print=print
else
    echo "no default printer: the print run's events are not checked"
fi
/usr/bin/python3 "$here/accessibility_events.py" "$xping" "$id" $print || rc=$?
[ "$rc" -eq 0 ] || fail "a screen reader is told what it should not be, or not what it should"
echo "2 passed, 0 failed"
