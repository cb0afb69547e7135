"""Shared pieces of the stand-in tests: plugins loaded as the robot loads them,
and code run in a fresh interpreter on the same desktop."""
import ctypes
import os
import subprocess
import sys

from simhost.host import REPO, STUBS

PLUGINS = {
    "autoit": "../Plugin/Com.Vantoro.Func.AutoIt/AutoItX3.dll",
    "deskguard": "../Plugin/Com.Vantoro.Func.DeskGuard/DeskGuardProbe.dll",
    "keyer": "../Plugin/Com.Vantoro.Driver.WinIO/SessionKeyer.dll",
    "freeze": "../Plugin/Com.Vantoro.InputFreeze/InputFreeze.dll",
    "overlay": "../Plugin/Com.Vantoro.Func.OverlayBoard/OverlayPost.dll",
    "sentry": "../Plugin/Com.Vantoro.Func.IE/BrowserSentry.dll",
}


def load(name):
    """A plugin by its path relative to <robot>/bin (the working directory)."""
    return ctypes.cdll.LoadLibrary(PLUGINS[name])


def run_python(code, timeout=60):
    """Runs code in a fresh interpreter; the environment (SIMHOST_STATE...)
    is inherited, with the stand-ins and simhost importable."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([STUBS, REPO]))
    done = subprocess.run([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout.decode()
