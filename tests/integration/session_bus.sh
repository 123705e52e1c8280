#!/usr/bin/env bash
# The session bus the program takes from an X display when the environment
# names none: nothing on a display without one, and on a display where
# dbus-launch has autolaunched one, the very address dbus-launch tells.
set -euo pipefail

lookup=$1
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# shellcheck source=tests/integration/xsession.sh
source "$here/xsession.sh"
unset DBUS_SESSION_BUS_ADDRESS

[ -z "$("$lookup")" ] || fail "a bus read from a display that has none"

machine_id="$(cat /var/lib/dbus/machine-id 2>/dev/null || cat /etc/machine-id)"
launched="$(dbus-launch --autolaunch="$machine_id" --sh-syntax)" || fail "dbus-launch started no bus"
eval "$launched"
trap 'kill "$DBUS_SESSION_BUS_PID" 2>/dev/null || true; cleanup' EXIT
expected=$DBUS_SESSION_BUS_ADDRESS
unset DBUS_SESSION_BUS_ADDRESS
[ -n "$expected" ] || fail "dbus-launch told no address"

got="$("$lookup")"
[ "$got" = "$expected" ] || fail "read '$got', dbus-launch told '$expected'"
echo "1 passed, 0 failed"
