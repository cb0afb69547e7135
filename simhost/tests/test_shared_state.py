"""One desktop for every process that opens its state file."""
import os
import subprocess
import sys

from simhost.host import REPO, STUBS

from ._plugins import run_python


def test_child_process_sees_and_changes_the_desktop(desktop):
    h = desktop.open_window("Notepad - shared", text="from parent")
    out = run_python(
        "import ctypes, win32gui\n"
        "from simhost.desktop import Desktop\n"
        "au = ctypes.cdll.LoadLibrary('../Plugin/Com.Vantoro.Func.AutoIt/AutoItX3.dll')\n"
        "print(win32gui.GetWindowText(%d))\n"
        # A freshly loaded library matches the start of the title.
        "print(au.AU3_WinGetState('Notepad', ''), au.AU3_WinGetState('shared', ''))\n"
        "print(Desktop().open_window('From child', active=True))\n" % h)
    title, states, child = out.split("\n")[:3]
    assert (title, states) == ("Notepad - shared", "7 0")
    assert desktop.foreground == int(child) and desktop.window(int(child)).title == "From child"


def test_concurrent_writers(desktop):
    code = ("import sys\n"
            "from simhost.desktop import Desktop\n"
            "d = Desktop()\n"
            "for i in range(300):\n"
            "    d.open_window('w%s-%d' % (sys.argv[1], i))\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([STUBS, REPO]))
    writers = [subprocess.Popen([sys.executable, "-c", code, str(n)], env=env) for n in range(4)]
    assert [w.wait(60) for w in writers] == [0, 0, 0, 0]
    windows = desktop.windows()
    assert len(windows) == 1200
    assert len({w.handle for w in windows}) == 1200
    assert sorted(w.title for w in windows) == sorted("w%d-%d" % (n, i) for n in range(4)
                                                      for i in range(300))


def test_lock_of_a_process_that_died_holding_it_is_recovered(desktop):
    desktop.open_window("any")
    # The predicate runs under the state lock: the child dies holding it.
    run_python(
        "import ctypes, os, _simdesk\n"
        "lib = _simdesk.lib()\n"
        "PRED = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p)\n"
        "lib.sd_window_find.argtypes = [ctypes.c_void_p, PRED, ctypes.c_void_p]\n"
        "lib.sd_window_find(_simdesk.default_desk(), PRED(lambda w, fg, ctx: os._exit(0)), None)\n")
    out = run_python("from simhost.desktop import Desktop\n"
                     "print(Desktop().open_window('after'))\n", timeout=20)
    assert desktop.window(int(out)).title == "after"
