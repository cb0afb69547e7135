"""Processes: only those the desktop started are found or ended."""
import os
import signal
import subprocess
import sys
import time

import psutil

from simhost.desktop import Desktop
from simhost.host import REPO, STUBS


def gone(pid, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if psutil.Process(pid).status() == psutil.STATUS_ZOMBIE:
                return True
        except psutil.NoSuchProcess:
            return True
        time.sleep(0.02)
    return False


def test_exists_and_close(desktop, autoit):
    first = desktop.start_process("Worker.exe")
    second = desktop.start_process("worker.exe")
    assert psutil.Process(first.pid).name() == "Worker.exe"
    owned = desktop.open_window("Worker window", process=second)
    assert autoit.AU3_ProcessExists("WORKER.EXE") == first.pid       # any case, oldest first
    assert autoit.AU3_ProcessExists(str(second.pid)) == second.pid
    assert autoit.AU3_ProcessExists("worker") == 0                   # the whole name
    assert autoit.AU3_ProcessClose("worker.exe") == 1
    assert gone(first.pid) and psutil.pid_exists(second.pid)
    assert autoit.AU3_ProcessClose(str(second.pid)) == 1
    assert gone(second.pid) and desktop.window(owned) is None        # its windows go with it
    assert autoit.AU3_ProcessExists("worker.exe") == 0
    assert autoit.AU3_ProcessClose("worker.exe") == 0
    assert [(p.name, p.alive) for p in desktop.processes()] == [("Worker.exe", False),
                                                                ("worker.exe", False)]


def test_other_processes_are_never_found(desktop, autoit):
    me = psutil.Process()
    rogue_path = desktop._program("rogue.exe")                        # same program, not registered
    rogue = subprocess.Popen([rogue_path])
    try:
        assert psutil.Process(rogue.pid).name() == "rogue.exe"
        for name in (me.name(), str(me.pid), "rogue.exe", str(rogue.pid), "1", "", None):
            assert autoit.AU3_ProcessExists(name) == 0
            assert autoit.AU3_ProcessClose(name) == 0
        assert rogue.poll() is None
    finally:
        rogue.kill()
        rogue.wait()


def test_process_ended_elsewhere_takes_its_windows(desktop, autoit):
    proc = desktop.start_process("crashy.exe")
    h = desktop.open_window("Crashy", process=proc)
    os.kill(proc.pid, signal.SIGKILL)
    assert gone(proc.pid)
    assert autoit.AU3_ProcessExists("crashy.exe") == 0
    assert desktop.window(h) is None


def test_close_leaves_no_process(simhost):
    desk = Desktop.create()
    pids = [desk.start_process(name).pid for name in ("a.exe", "b.exe", "a.exe")]
    desk.open_window("x", pid=pids[0])
    desk.close()
    assert all(gone(pid, 0.5) and not psutil.pid_exists(pid) for pid in pids)
    assert not os.path.exists(desk.path)


def test_processes_die_with_their_starter(simhost, tmp_path):
    # The starter is killed outright, so none of its own clean-up runs.
    code = ("import sys, time\n"
            "from simhost.desktop import Desktop\n"
            "d = Desktop.create(sys.argv[1])\n"
            "print(d.start_process('orphan.exe').pid, flush=True)\n"
            "time.sleep(60)\n")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([STUBS, REPO]))
    starter = subprocess.Popen([sys.executable, "-c", code, str(tmp_path / "desk.state")],
                               stdout=subprocess.PIPE, env=env)
    try:
        pid = int(starter.stdout.readline())
        assert psutil.Process(pid).name() == "orphan.exe"
    finally:
        starter.kill()
        starter.wait()
        starter.stdout.close()
    assert gone(pid)
