"""The launcher: build check, runs of a script or module, the in-process host."""
import os
import subprocess
import sys

import pytest

from simhost import host as simhost_host
from simhost.host import REPO

from .test_processes import gone

ROBOT_SCRIPT = """
import ctypes, os, sys
import win32gui
from simhost.desktop import Desktop
for name in ("user32.dll", "C:\\\\Windows\\\\System32\\\\user32.dll"):
    ctypes.cdll.LoadLibrary(name).GetTopWindow(None)
ctypes.cdll.LoadLibrary("../Plugin/Com.Vantoro.Func.AutoIt/AutoItX3.dll")
d = Desktop()
print(os.getcwd(), os.path.dirname(win32gui.__file__), d.path, sys.argv[1:])
print(d.start_process("spawned.exe").pid)
sys.exit(3)
"""


def clean_env(**extra):
    env = dict((k, v) for k, v in os.environ.items()
               if not k.startswith("SIMHOST_") and k != "PYTHONPATH")
    env.update(extra)
    return env


@pytest.mark.parametrize("how", ["script", "module"])
def test_run(simhost, tmp_path, how):
    (tmp_path / "robotjob.py").write_text(ROBOT_SCRIPT)
    if how == "script":
        args, cwd, env = [str(tmp_path / "robotjob.py")], REPO, clean_env()
    else:
        args, cwd, env = ["-m", "robotjob"], str(tmp_path), clean_env(PYTHONPATH=REPO)
    done = subprocess.run([sys.executable, "-m", "simhost", "run"] + args + ["a", "b c"],
                          cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)
    assert done.returncode == 3, done.stderr.decode()
    first, pid = done.stdout.decode().splitlines()
    cwd, stubs, state, argv = first.split(" ", 3)
    assert (cwd, stubs, argv) == (simhost.bin, simhost.stubs, "['a', 'b c']")
    assert state != simhost.desktop.path and not os.path.exists(state)   # its own, now closed
    assert gone(int(pid))


def test_simulated_host_restores_everything(simhost):
    code = """
import os, sys
from simhost.host import simulated_host, STUBS
before = (os.getcwd(), list(sys.path), os.environ.get("SIMHOST_STATE"))
with simulated_host() as host:
    import win32gui
    assert (os.getcwd(), sys.path[0]) == (host.bin, STUBS)
    assert os.environ["SIMHOST_STATE"] == host.desktop.path
    state, pid = host.desktop.path, host.desktop.start_process("inner.exe").pid
assert (os.getcwd(), list(sys.path), os.environ.get("SIMHOST_STATE")) == before
assert "win32gui" not in sys.modules and not os.path.exists(state)
try:
    import win32gui
    print("stand-in still importable")
except ImportError:
    print(pid)
"""
    done = subprocess.run([sys.executable, "-c", code], cwd=REPO, env=clean_env(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert done.returncode == 0, done.stderr.decode()
    assert gone(int(done.stdout))


def test_needs_build(tmp_path):
    robot = str(tmp_path)
    for rel in simhost_host.OUTPUTS + (simhost_host.STAMP,):
        os.makedirs(os.path.dirname(os.path.join(robot, rel)), exist_ok=True)
        open(os.path.join(robot, rel), "w").close()
    stamp = os.path.join(robot, simhost_host.STAMP)
    newest = simhost_host._newest_source()
    os.utime(stamp, (newest + 10, newest + 10))
    assert not simhost_host.needs_build(robot)
    os.utime(stamp, (newest - 10, newest - 10))                # a source is newer
    assert simhost_host.needs_build(robot)
    os.utime(stamp, (newest + 10, newest + 10))
    os.remove(os.path.join(robot, simhost_host.PLUGINS[0]))
    assert simhost_host.needs_build(robot)
