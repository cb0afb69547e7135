"""python -m simhost.autoit SCRIPT.au3   (or: python <this folder> SCRIPT.au3)

Runs the script and writes what it ConsoleWrites to standard output as
UTF-8 bytes. The windows come from the simulated desktop named by
SIMHOST_STATE; without it, a script that asks for windows fails.
Exit status: 0 on success, 1 for an error in the script (reported on
standard error as "line N: ..."), 2 for a file that cannot be read.
"""

import os
import sys

if not __package__:
    # Started by path, like an AutoIt3.exe would be: find the package from
    # here, so the runner's command line needs no PYTHONPATH.
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    __package__ = "simhost.autoit"

from simhost.autoit.errors import ScriptError  # noqa: E402
from simhost.autoit.interpreter import run_script  # noqa: E402


def _no_desktop(*args):
    raise RuntimeError("no simulated desktop: SIMHOST_STATE is not set")


def _desktop_callables():
    if not os.environ.get("SIMHOST_STATE"):
        return _no_desktop, _no_desktop
    from simhost.autoit.desktop_host import DesktopHost
    host = DesktopHost.from_environment()
    return host.list_windows, host.window_state


def main(argv=None):
    args = sys.argv[1:] if argv is None else argv
    if len(args) != 1:
        sys.stderr.write("usage: python -m simhost.autoit SCRIPT.au3\n")
        return 2
    path = args[0]
    try:
        with open(path, "rb") as handle:
            raw = handle.read()
    except OSError as exc:
        sys.stderr.write("%s: cannot read the script: %s\n" % (path, exc.strerror or exc))
        return 2
    try:
        source = raw.decode("utf-8")
    except UnicodeDecodeError as exc:
        sys.stderr.write("%s: the script is not UTF-8 (byte %d)\n" % (path, exc.start))
        return 2
    out = sys.stdout.buffer
    try:
        list_windows, window_state = _desktop_callables()
    except Exception as exc:
        sys.stderr.write("%s: cannot open the simulated desktop: %s\n" % (path, exc))
        return 2
    try:
        run_script(source, list_windows, window_state, out.write)
    except ScriptError as exc:
        out.flush()
        sys.stderr.write("%s: %s\n" % (path, exc))
        return 1
    out.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
