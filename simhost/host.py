"""Launcher of the simulated Windows host.

The robot tree (default <repo>/build/robot, SIMHOST_ROBOT overrides):
    bin/       working directory of a run; plugins are "../Plugin/..." from here
    Plugin/    the plugin libraries
    lib/       libsimdesk.so and the two user32 objects
    libexec/   simproc, the owner of simulated windows
    proc/      simproc under the executable names the desktop started
"""
import contextlib
import ctypes
import fcntl
import os
import runpy
import secrets
import shutil
import subprocess
import sys
import uuid

from .autoit import runner_command
from .desktop import Desktop
from .mainserver import MainServer

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NATIVE = os.path.join(REPO, "simhost", "native")
STUBS = os.path.join(REPO, "simhost", "stubs")
BUILD = os.path.join(REPO, "build", "simhost")

USER32 = ("user32.dll", "user32-system32.so")
PLUGINS = (
    "Plugin/Com.Vantoro.Func.AutoIt/AutoItX3.dll",
    "Plugin/Com.Vantoro.Func.DeskGuard/DeskGuardProbe.dll",
    "Plugin/Com.Vantoro.Driver.WinIO/SessionKeyer.dll",
    "Plugin/Com.Vantoro.InputFreeze/InputFreeze.dll",
    "Plugin/Com.Vantoro.Func.OverlayBoard/OverlayPost.dll",
    "Plugin/Com.Vantoro.Func.IE/BrowserSentry.dll",
)
OUTPUTS = PLUGINS + ("lib/libsimdesk.so", "libexec/simproc") + tuple("lib/" + u for u in USER32)
STAMP = "lib/.simhost-built"
_ENV = ("SIMHOST_STATE", "SIMHOST_LIBDIR", "SIMHOST_ROBOT", "PYTHONPATH", "VULO_AUTOIT_RUNNER",
        "VULO_SECRET_KEY", "VULO_AGENT_UUID", "VULO_MAIN_SERVER", "VULO_SERVICE_PORT")
_preloaded = []


def robot_dir():
    return os.path.abspath(os.environ.get("SIMHOST_ROBOT") or os.path.join(REPO, "build", "robot"))


def _newest_source():
    newest = 0.0
    for folder, _, files in os.walk(NATIVE):
        for name in files:
            newest = max(newest, os.path.getmtime(os.path.join(folder, name)))
    return newest


def needs_build(robot):
    stamp = os.path.join(robot, STAMP)
    if not all(os.path.exists(os.path.join(robot, p)) for p in OUTPUTS + (STAMP,)):
        return True
    return os.path.getmtime(stamp) < _newest_source()


def _cmake(*args):
    cmake = os.environ.get("SIMHOST_CMAKE") or shutil.which("cmake")
    if not cmake:
        raise RuntimeError("cmake is needed to build the simulated host")
    done = subprocess.run([cmake] + list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        output = done.stdout.decode("utf-8", "replace")
        raise RuntimeError("cmake %s failed:\n%s" % (" ".join(args), output[-6000:]))


def build(robot=None, force=False):
    """Builds and installs the robot tree when its sources are newer."""
    robot = os.path.abspath(robot or robot_dir())
    os.makedirs(BUILD, exist_ok=True)
    with open(BUILD + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # concurrent runs build once
        if force or needs_build(robot):
            _cmake("-S", NATIVE, "-B", BUILD)
            _cmake("--build", BUILD, "--parallel", str(os.cpu_count() or 2))
            _cmake("--install", BUILD, "--prefix", robot)
            for folder in ("bin", "proc"):
                os.makedirs(os.path.join(robot, folder), exist_ok=True)
            with open(os.path.join(robot, STAMP), "w") as stamp:
                stamp.write("built\n")
    return robot


def preload_user32(robot):
    """Loads both user32 objects by path, so that the names "user32.dll" and
    "C:\\Windows\\System32\\user32.dll" (their sonames) resolve to them."""
    for name in USER32:
        _preloaded.append(ctypes.CDLL(os.path.join(robot, "lib", name), mode=ctypes.RTLD_GLOBAL))


def configure_host_package(server):
    """Settings of the host package for a run: the AutoIt runner is our
    interpreter, the main server is ours, and the key that protects stored
    passwords is made for this run unless one is given."""
    os.environ["VULO_AUTOIT_RUNNER"] = runner_command()
    if not os.environ.get("VULO_SECRET_KEY"):
        os.environ["VULO_SECRET_KEY"] = secrets.token_hex(32)
    server.start()
    os.environ["VULO_AGENT_UUID"] = server.agent_uuid
    os.environ["VULO_MAIN_SERVER"] = "127.0.0.1"
    os.environ["VULO_SERVICE_PORT"] = str(server.port)


class Host(object):
    """A running simulated host: its desktop and robot tree."""

    def __init__(self, desktop, robot, server):
        self.desktop = desktop
        self.server = server  # the robot's main server, on loopback
        self.robot = robot
        self.bin = os.path.join(robot, "bin")
        self.libdir = os.path.join(robot, "lib")
        self.stubs = STUBS


@contextlib.contextmanager
def simulated_host(robot=None, build_tree=True):
    """Runs the body on a fresh simulated desktop: environment for children,
    stand-ins first on sys.path, user32 preloaded, cwd <robot>/bin.  On exit
    the cwd, sys.path, environment and imported stand-ins are restored and the
    desktop is closed (its processes ended)."""
    robot = os.path.abspath(robot or robot_dir())
    if build_tree:
        build(robot)
    saved_env = dict((k, os.environ.get(k)) for k in _ENV)
    saved_cwd = os.getcwd()
    saved_path = list(sys.path)
    saved_modules = set(sys.modules)
    os.environ["SIMHOST_ROBOT"] = robot
    os.environ["SIMHOST_LIBDIR"] = os.path.join(robot, "lib")
    desktop = Desktop.create(robot=robot)
    server = MainServer(desktop, agent_uuid=str(uuid.uuid4()))
    try:
        os.environ["SIMHOST_STATE"] = desktop.path
        configure_host_package(server)
        old = saved_env["PYTHONPATH"]
        os.environ["PYTHONPATH"] = STUBS + (os.pathsep + old if old else "")
        sys.path.insert(0, STUBS)
        preload_user32(robot)
        os.chdir(os.path.join(robot, "bin"))
        yield Host(desktop, robot, server)
    finally:
        server.stop()
        os.chdir(saved_cwd)
        sys.path[:] = saved_path
        for key, value in saved_env.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        for name in set(sys.modules) - saved_modules:
            path = getattr(sys.modules.get(name), "__file__", None) or ""
            if path.startswith(STUBS + os.sep):
                sys.modules.pop(name, None)
        desktop.close()


def run(argv, journal=False):
    """Runs SCRIPT [args] or -m MODULE [args] on a fresh simulated host."""
    if not argv or (argv[0] == "-m" and len(argv) < 2):
        raise SystemExit("usage: python -m simhost run [--journal] SCRIPT|-m MODULE [args]")
    origin = os.getcwd()
    with simulated_host() as host:
        try:
            # The launcher's own first path entry gives way to the script's,
            # as if the script had been started directly.
            if argv[0] == "-m":
                sys.argv = [argv[1]] + list(argv[2:])
                sys.path[1] = origin
                runpy.run_module(argv[1], run_name="__main__", alter_sys=True)
            else:
                script = os.path.abspath(os.path.join(origin, argv[0]))
                sys.argv = [script] + list(argv[1:])
                sys.path[1] = os.path.dirname(script)
                runpy.run_path(script, run_name="__main__")
        finally:
            if journal:
                for line in host.desktop.journal():
                    sys.stderr.write("journal: %s\n" % line)
    return 0


def main(argv):
    usage = ("usage: python -m simhost build [--force]\n"
             "       python -m simhost run [--journal] SCRIPT [args]\n"
             "       python -m simhost run [--journal] -m MODULE [args]\n")
    if argv[:1] == ["build"] and set(argv[1:]) <= {"--force"}:
        print(build(force="--force" in argv))
        return 0
    if argv[:1] == ["run"]:
        rest = argv[1:]
        journal = rest[:1] == ["--journal"]
        return run(rest[1:] if journal else rest, journal=journal)
    sys.stderr.write(usage)
    return 2
