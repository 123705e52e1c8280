# Imported by the accessibility scripts: the one way they wait, as wait.sh
# is for the shell scripts. Every wait is for something the script can see
# (an event heard, an application on the bus, the program's answer) and has
# a deadline; none waits a fixed time and hopes. While waiting, the events
# that reached the bus are delivered to the script's listeners.
import subprocess

from gi.repository import GLib

_context = GLib.MainContext.default()


def _deliver(block_ms):
    # At most block_ms in the main loop: woken early by an event.
    source = GLib.timeout_source_new(block_ms)
    source.set_callback(lambda *_: False)
    source.attach(_context)
    _context.iteration(True)
    while _context.pending():
        _context.iteration(False)
    source.destroy()


def wait_until(condition, seconds):
    """Delivers events until condition() holds; False when the time ran out."""
    deadline = GLib.get_monotonic_time() + int(seconds * 1000000)
    while not condition():
        left_ms = (deadline - GLib.get_monotonic_time()) // 1000
        if left_ms <= 0:
            return False
        _deliver(min(left_ms, 20))
    return True


def settle(xping, window, answering, seconds=20):
    """Returns once every event the program sent for the keys typed so far
    has been delivered: xping's answer says it has handled them, and a call
    answered by the program (answering(), which must reach it, not a cache)
    comes after every event it sent before it."""
    subprocess.run([xping, window, str(seconds)], check=True)
    answering()
    while _context.pending():
        _context.iteration(False)
