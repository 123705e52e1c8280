# Sourced by the test scripts: the one way they wait. Every wait is for
# something the test can see (a window, a file, a process gone) and has a
# deadline; none waits a fixed time and hopes.

# Runs a command until it succeeds, for at most $1 seconds; returns 1 when
# the time ran out. The command's output of the try that succeeded stays.
wait_until() {
    local deadline=$(($(date +%s%N) + $1 * 1000000000))
    shift
    until "$@"; do
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep 0.02
    done
}

# Whether process $1 has ended (a child not yet waited for is a zombie).
ended() {
    local state
    state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 0
    [ -z "$state" ] || [ "$state" = Z ]
}
