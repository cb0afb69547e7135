"""Reliability of the module under load: no leaked references or memory over
thousands of calls, no crash or hang on any input, correct results when many
threads call at once, and interruptions that leave a call at once.

Everything behind the module here is an instant stand-in over one small model
of a Windows desktop (windows, processes, the session and its plugins), so a
call costs microseconds and its outcome follows from the model.
"""

import ast
import base64
import ctypes
import gc
import itertools
import json
import math
import operator
import os
import signal
import sys
import threading
import time
import tracemalloc
import types

import psutil as host_psutil
import pytest
from hypothesis import HealthCheck, event, given, settings, strategies as st

SANITIZED = bool(os.environ.get("ZEDE_SANITIZED"))


def fresh(text):
    """A new str object equal to text: never interned, so its reference count is its own."""
    return "".join(list(text + "\0"))[:-1]


# ---------------------------------------------------------------------------
# Stand-ins
# ---------------------------------------------------------------------------

class FakeError(Exception):
    """Raised by a stand-in that was told to fail."""


class VirtualTimeExceeded(BaseException):
    """A call waited longer than the virtual clock allows (not an Exception: no guard may catch it)."""


class Faults(dict):
    """Calls made to fail on purpose: name -> a function that makes the exception."""

    def trip(self, name):
        make = self.get(name)
        if make is not None:
            raise make()


INT_MIN, UINT_MAX = -2 ** 31, 2 ** 32 - 1


def native(args):
    """The default conversions of a foreign call on 32-bit Windows; what the real
    library would refuse is refused the way ctypes refuses it."""
    converted = []
    for position, value in enumerate(args, 1):
        if value is None or isinstance(value, bytes):
            converted.append(value)
        elif isinstance(value, str):
            if str.__contains__(value, "\0"):
                raise ctypes.ArgumentError("argument %d: ValueError: embedded null character" % position)
            converted.append(value)
        elif isinstance(value, int):
            plain = int.__int__(value)
            if not INT_MIN <= plain <= UINT_MAX:
                raise ctypes.ArgumentError("argument %d: OverflowError: int too long to convert" % position)
            converted.append(plain)
        else:
            raise ctypes.ArgumentError(
                "argument %d: TypeError: Don't know how to convert parameter %d" % (position, position))
    return converted


class Export:
    """One export of a stand-in library, with the conversions and the settable
    restype and argtypes of a ctypes function pointer."""

    def __init__(self, function):
        self.function = function
        self.restype = None
        self.argtypes = None

    def __call__(self, *args):
        if self.argtypes is None:
            args = native(args)
        else:
            if len(args) != len(self.argtypes):
                raise TypeError("this function takes %d argument%s (%d given)"
                                % (len(self.argtypes), "" if len(self.argtypes) == 1 else "s", len(args)))
            args = [kind(value).value for kind, value in zip(self.argtypes, args)]
        result = self.function(*args)
        if self.restype is None:
            return ctypes.c_int32(result).value
        return self.restype(result).value


class Library:
    """A library object: its exports by name, each failing on request."""

    def __init__(self, faults, **functions):
        self._faults = faults
        self._exports = dict((name, Export(self._guarded(name, f))) for name, f in functions.items())

    def _guarded(self, name, function):
        def export(*args):
            self._faults.trip(name)
            return function(*args)
        return export

    def __getattr__(self, name):
        try:
            return self.__dict__["_exports"][name]
        except KeyError:
            raise AttributeError("function '%s' not found" % name)


class Loader:
    """`windll`: LoadLibrary hands out the library of a path, or fails as the loader does."""

    def __init__(self, faults, libraries):
        self.faults = faults
        self.libraries = libraries

    def LoadLibrary(self, path):
        self.faults.trip("LoadLibrary")
        try:
            return self.libraries[path]
        except (KeyError, TypeError):
            raise OSError("%s: cannot open shared object file: No such file or directory" % (path,))


WS_VISIBLE, WS_MINIMIZE, WS_MAXIMIZE, WS_THICKFRAME = 0x10000000, 0x20000000, 0x01000000, 0x00040000
WS_EX_TOPMOST = 0x00000008
WIN32CON = types.SimpleNamespace(GWL_STYLE=-16, GWL_EXSTYLE=-20, GW_HWNDNEXT=2, WS_VISIBLE=WS_VISIBLE,
                                 WS_MINIMIZE=WS_MINIMIZE, WS_MAXIMIZE=WS_MAXIMIZE,
                                 WS_THICKFRAME=WS_THICKFRAME, WS_EX_TOPMOST=WS_EX_TOPMOST)


class Window:
    def __init__(self, hwnd, title, pid, style, ex_style=0, enabled=True):
        self.hwnd = hwnd
        self.title = fresh(title)
        self.pid = pid
        self.ids = (pid + 7, pid)  # thread id, process id
        self.style = style
        self.ex_style = ex_style
        self.enabled = enabled


class NoSuchProcess(Exception):
    pass


class Process:
    def __init__(self, desktop, pid):
        self.desktop = desktop
        self.pid = pid

    def name(self):
        self.desktop.faults.trip("name")
        try:
            return self.desktop.processes[self.pid]
        except KeyError:
            raise NoSuchProcess("process no longer exists (pid=%s)" % (self.pid,))


class Desktop:
    """Windows in Z order (top first) with their processes; seen through
    win32gui, win32process, psutil, user32 and the AutoIt library alike."""

    def __init__(self, faults):
        self.faults = faults
        self.lock = threading.RLock()
        self.processes = {}
        self.windows = []
        self.pids = itertools.count(60000)
        for pid, name in [(40001, "explorer.exe"), (40002, "vlc.exe"), (40003, "notepad.exe"),
                          (40004, "svchost.exe"), (40005, "calc.exe")]:
            self.processes[int(str(pid))] = fresh(name)
        for window in [
            Window(0x10010, "Taskbar", 40001, WS_VISIBLE, WS_EX_TOPMOST),
            Window(0x10020, "Player", 40002, WS_VISIBLE | WS_THICKFRAME, WS_EX_TOPMOST),
            Window(0x10030, "Notepad - notes.txt", 40003, WS_VISIBLE | WS_MAXIMIZE),
            Window(0x10040, "", 40003, WS_VISIBLE | WS_THICKFRAME),
            Window(0x10050, "Hidden", 40004, WS_THICKFRAME),
            Window(0x10060, "Calculator", 40005, WS_VISIBLE | WS_MINIMIZE),
        ]:
            self.add(window)
        self.foreground = 0x10030
        self.match_mode = 1
        self.moves = {}  # title -> (x, y) of the last move

    def add(self, window):
        with self.lock:
            self.windows.append(window)

    def window(self, hwnd):
        for window in self.windows:
            if window.hwnd == hwnd:
                return window
        return None

    def start(self, name, count=1):
        with self.lock:
            for _ in range(count):
                self.processes[next(self.pids)] = name

    def running(self, name):
        with self.lock:
            return sum(1 for value in self.processes.values() if value == name)

    # win32gui, win32process, psutil
    def GetWindowLong(self, hwnd, index):
        self.faults.trip("GetWindowLong")
        window = self.window(hwnd)
        if window is None:
            return 0
        return window.style if index == WIN32CON.GWL_STYLE else window.ex_style

    def IsWindow(self, hwnd):
        return 1 if self.window(hwnd) else 0

    def IsWindowEnabled(self, hwnd):
        window = self.window(hwnd)
        return 1 if window and window.enabled else 0

    def IsWindowVisible(self, hwnd):
        window = self.window(hwnd)
        return 1 if window and window.style & WS_VISIBLE else 0

    def GetForegroundWindow(self):
        return self.foreground

    def GetWindowText(self, hwnd):
        window = self.window(hwnd)
        return window.title if window else ""

    def EnumWindows(self, callback, extra):
        self.faults.trip("EnumWindows")
        for window in list(self.windows):
            if callback(window.hwnd, extra) is False:
                break

    def GetWindowThreadProcessId(self, hwnd):
        window = self.window(hwnd)
        return window.ids if window else (0, 0)

    def Process(self, pid):
        self.faults.trip("Process")
        if pid not in self.processes:
            raise NoSuchProcess("process no longer exists (pid=%s)" % (pid,))
        return Process(self, pid)

    # user32
    def GetTopWindow(self, parent):
        return self.windows[0].hwnd if parent is None and self.windows else 0

    def GetWindow(self, hwnd, command):
        if command != WIN32CON.GW_HWNDNEXT:
            return 0
        handles = [window.hwnd for window in self.windows]
        at = handles.index(hwnd) if hwnd in handles else len(handles)
        return handles[at + 1] if at + 1 < len(handles) else 0

    # AutoIt
    def _find(self, title):
        if not isinstance(title, str):
            return None
        if title == "":  # AutoIt: the active window
            return self.window(self.foreground)
        for window in self.windows:
            if not window.title:
                continue
            if self.match_mode == 2 and title in window.title:
                return window
            if self.match_mode == 1 and window.title.startswith(title):
                return window
            if window.title == title:
                return window
        return None

    def _state(self, window):
        bits = 1 | (4 if window.enabled else 0) | (8 if window.hwnd == self.foreground else 0)
        bits |= 2 if window.style & WS_VISIBLE else 0
        bits |= 16 if window.style & WS_MINIMIZE else 0
        bits |= 32 if window.style & WS_MAXIMIZE else 0
        return bits

    def AU3_Opt(self, option, value):
        with self.lock:
            if option == "WinTitleMatchMode":
                self.match_mode = value
        return 1

    def AU3_WinActivate(self, title, text):
        with self.lock:
            window = self._find(title)
            if window is None:
                return 0
            self.foreground = window.hwnd
            return 1

    def AU3_WinActive(self, title, text):
        with self.lock:
            window = self._find(title)
            return 1 if window is not None and window.hwnd == self.foreground else 0

    def AU3_WinSetState(self, title, text, code):
        with self.lock:
            window = self._find(title)
            if window is None:
                return 0
            if code == 3:
                window.style = (window.style | WS_MAXIMIZE) & ~WS_MINIMIZE
            elif code == 6:
                window.style = (window.style | WS_MINIMIZE) & ~WS_MAXIMIZE
            elif code == 4:
                window.style |= WS_VISIBLE
            return 1

    def _remove(self, title):
        with self.lock:
            window = self._find(title)
            if window is None:
                return 0
            self.windows.remove(window)
            return 1

    def AU3_WinClose(self, title, text):
        return self._remove(title)

    def AU3_WinKill(self, title, text):
        return self._remove(title)

    def AU3_WinGetState(self, title, text):
        with self.lock:
            window = self._find(title)
            return 0 if window is None else self._state(window)

    def AU3_WinMove(self, title, text, x, y, width, height):
        with self.lock:
            window = self._find(title)
            if window is None:
                return 0
            self.moves[window.title] = (x, y)
            return 1

    def _pid_of(self, name):
        if not isinstance(name, str):
            return 0
        for pid, value in self.processes.items():
            if value == name or (name.isdigit() and str(pid) == name):
                return pid
        return 0

    def AU3_ProcessExists(self, name):
        with self.lock:
            return self._pid_of(name)

    def AU3_ProcessClose(self, name):
        with self.lock:
            pid = self._pid_of(name)
            if not pid:
                return 0
            del self.processes[pid]
            return 1


AUTOIT_EXPORTS = ["AU3_Opt", "AU3_WinActivate", "AU3_WinActive", "AU3_WinSetState", "AU3_WinClose",
                  "AU3_WinKill", "AU3_WinGetState", "AU3_WinMove", "AU3_ProcessExists", "AU3_ProcessClose"]


class Session:
    """The interactive session as the session plugins see it."""

    def __init__(self, faults):
        self.faults = faults
        self.lock = threading.Lock()
        self.user = fresh("alice")
        self.domain = fresh("CORP")
        self.passwords = {"alice": "s3cret pass"}
        self.locked = 0
        self.strings = {}  # address -> buffer handed out and not yet given back
        self.freezes = {}  # thread -> (tip_show, timeout) of its last input lock

    def hand_out(self, text):
        buffer = ctypes.create_string_buffer(text.encode("utf-8"))
        with self.lock:
            self.strings[ctypes.addressof(buffer)] = buffer
        return ctypes.addressof(buffer)

    def free(self, address):
        with self.lock:
            del self.strings[address]  # an address not handed out is a fault of the caller
        return 1

    def autologin(self, uname, password, tries, esc_wait, next_wait):
        if isinstance(tries, int) and tries > 0 and isinstance(uname, str) \
                and self.passwords.get(uname) == password:
            self.locked = 0
            return 1
        return 0

    def lock_workstation(self):
        self.locked = 1
        return 1

    def freeze(self, tip_show, timeout):
        self.freezes[threading.get_ident()] = (tip_show, timeout)
        return 1 if tip_show in range(5) else 0


class Overlay:
    """The subtitle plugin: parses what it is sent, keeps each thread's last message."""

    def __init__(self):
        self.last = {}

    def send(self, text):
        message = json.loads(text)
        self.last[threading.get_ident()] = message
        return 1


def encrypted(password):
    return base64.b64encode(password.encode("utf-8")).decode("ascii")


class Cipher:
    def __init__(self, faults):
        self.faults = faults

    def decrypt(self, stored):
        self.faults.trip("decrypt")
        return base64.b64decode(stored, validate=True).decode("utf-8")


class Registry:
    """winreg over one key of values."""
    HKEY_CURRENT_USER = 0x80000001
    PATH = "Control Panel\\Desktop\\WindowMetrics"

    def __init__(self, faults, values):
        self.faults = faults
        self.values = values

    def OpenKey(self, hive, path):
        self.faults.trip("OpenKey")
        if (hive, path) != (self.HKEY_CURRENT_USER, self.PATH):
            raise FileNotFoundError(2, "The system cannot find the file specified")
        return types.SimpleNamespace(values=self.values)

    def EnumValue(self, key, index):
        self.faults.trip("EnumValue")
        if not 0 <= index < len(key.values):
            raise OSError(22, "No more data is available")
        return key.values[index]


HEX = frozenset("0123456789abcdefABCDEF")


def query_values(url):
    """The values of a URL's query as a server reads them: %XX escapes decoded,
    any other character kept (the library's decoder caches what it decodes)."""
    values = {}
    for field in url.partition("?")[2].split("&"):
        name, _, value = field.partition("=")
        pieces = value.split("%")
        data = bytearray(pieces[0].encode("utf-8"))
        for piece in pieces[1:]:
            if len(piece) >= 2 and piece[0] in HEX and piece[1] in HEX:
                data += bytes.fromhex(piece[:2]) + piece[2:].encode("utf-8")
            else:
                data += b"%" + piece.encode("utf-8")
        values[name] = data.decode("utf-8")
    return values


class MainServer:
    """`requests`: answers the unlock request as the robot's main server does,
    and opens the session when it accepts (mode "unlock")."""

    class ConnectionError(Exception):
        pass

    def __init__(self, faults, session, agent):
        self.faults = faults
        self.session = session
        self.agent = agent
        self.mode = "unlock"

    def get(self, url, timeout=None):
        self.faults.trip("get")
        if self.mode == "down":
            raise self.ConnectionError("Max retries exceeded with url: %s" % url)
        if self.mode == "garbage":
            return types.SimpleNamespace(text="<html>busy</html>")
        data = ast.literal_eval(query_values(url)["jsonStr"])
        accepted = (data["a"] == "conn_desk" and data["agent_no"] == self.agent
                    and self.session.passwords.get(data["user_name"]) == data["user_pass"]
                    and self.mode != "refuse")
        if accepted and self.mode == "unlock":
            self.session.locked = 0
        return types.SimpleNamespace(text=json.dumps({"status": "0" if accepted else "1"}))


class ScriptRunner:
    """`nit`: script files kept in memory; running the window-list script lists
    the visible titled windows of the model."""

    def __init__(self, faults, desktop):
        self.faults = faults
        self.desktop = desktop
        self.files = {}
        self.names = itertools.count(1)

    def gen_au3_file(self, text):
        path = "C:\\Temp\\au3_%d.au3" % next(self.names)
        self.files[path] = text
        return path

    def run_autoit(self, path):
        self.faults.trip("run_autoit")
        script = self.files[path]
        if "WinList()" not in script or not script.endswith("ConsoleWrite($str)"):
            return (1, "unknown script", b"")
        titles = "".join("," + w.title for w in list(self.desktop.windows) if w.title and w.style & WS_VISIBLE)
        return (0, "", titles.encode("utf-8"))

    def cleanup(self, path):
        del self.files[path]


class Logger:
    """The module logger; keeps the count and the last line only."""

    def __init__(self, faults):
        self.faults = faults
        self.count = 0
        self.last = None

    def debug(self, text):
        self.faults.trip("debug")
        self.count += 1
        self.last = text

    def echo_msg(self, text):
        self.faults.trip("echo_msg")
        self.count += 1
        self.last = text


class Clock:
    """`time` for the module: sleep checks its argument as time.sleep does and
    moves a per-thread virtual time on at once. With a limit, a call that waits
    longer than `limit` virtual seconds, or reads the clock more than `reads`
    times, is stopped with VirtualTimeExceeded."""

    def __init__(self, limit=None, reads=None, tick=0.0):
        self.limit = limit
        self.reads = reads
        self.tick = tick
        self.local = threading.local()
        self.sleep_faults = []  # exceptions for the next sleeps to raise, in turn

    def _state(self):
        state = self.local
        if not hasattr(state, "now"):
            state.now = state.start = 1000.0
            state.count = 0
        return state

    def _check(self, state):
        if self.limit is not None and state.now - state.start > self.limit:
            raise VirtualTimeExceeded("waited %r virtual seconds" % (state.now - state.start))

    def time(self):
        state = self._state()
        state.count += 1
        if self.reads is not None and state.count > self.reads:
            raise VirtualTimeExceeded("read the clock %d times" % state.count)
        value = state.now
        state.now += self.tick
        return value

    def sleep(self, seconds):
        if self.sleep_faults:
            raise self.sleep_faults.pop(0)
        if isinstance(seconds, float):
            if math.isnan(seconds):
                raise ValueError("Invalid value NaN (not a number)")
        else:
            seconds = operator.index(seconds)
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        if seconds > 9.2e9:
            raise OverflowError("timestamp too large to convert to C _PyTime_t")
        state = self._state()
        state.now += seconds
        self._check(state)


class KeepingJson:
    """`json`: the real one, keeping the values of the first mapping it was asked to write."""

    def __init__(self):
        self.first = None
        self.loads = json.loads

    def dumps(self, value, **options):
        if self.first is None:
            self.first = list(value.values())
        return json.dumps(value, **options)


DESKGUARD = "../Plugin/Com.Vantoro.Func.DeskGuard/DeskGuardProbe.dll"
SESSIONKEYER = "../Plugin/Com.Vantoro.Driver.WinIO/SessionKeyer.dll"
INPUTFREEZE = "../Plugin/Com.Vantoro.InputFreeze/InputFreeze.dll"


class World:
    """Every name the module looks up at call time, bound to stand-ins over one model."""

    def __init__(self, clock=None):
        self.faults = Faults()
        faults = self.faults
        self.desktop = Desktop(faults)
        self.session = Session(faults)
        self.overlay = Overlay()
        self.clock = clock or Clock()
        self.logger = Logger(faults)
        self.json = KeepingJson()
        self.printed = 0
        self.spare = Window(0x10070, "Wordpad - draft", 40003, WS_VISIBLE | WS_THICKFRAME)
        self.agent = fresh("agent-7f3a")
        self.server = MainServer(faults, self.session, self.agent)
        self.runner = ScriptRunner(faults, self.desktop)
        self.dpi_name = fresh("AppliedDPI")
        self.registry = Registry(faults, [(fresh("BorderWidth"), -15, 1), (fresh("IconFont"), b"\0\1", 3),
                                          (self.dpi_name, 120, 4)])
        desktop, session = self.desktop, self.session
        self.autoit = Library(faults, **dict((name, getattr(desktop, name)) for name in AUTOIT_EXPORTS))
        self.user32 = Library(faults, GetTopWindow=desktop.GetTopWindow, GetWindow=desktop.GetWindow,
                              LockWorkStation=session.lock_workstation)
        self.probe = Library(faults, IsScreenLock=lambda: session.locked,
                             GetCurrentUsername=lambda: session.hand_out(session.user),
                             GetCurrentDomain=lambda: session.hand_out(session.domain),
                             FreePointer=session.free)
        self.keyer = Library(faults, do_autologin=session.autologin)
        self.freezer = Library(faults, Lock=session.freeze)
        self.panel = Library(faults, sendSubtitleJson=self.overlay.send)
        self.loader = Loader(faults, {DESKGUARD: self.probe, SESSIONKEYER: self.keyer,
                                      INPUTFREEZE: self.freezer, "user32.dll": self.user32})

        world = self

        class RpaServer:
            def __init__(self):
                faults.trip("RpaServer")
                self.AgentUUID = world.agent
                self.MainServer = "10.0.0.5"
                self.ServicePort = 8080

        self.names = {
            "time": self.clock, "__logger": self.logger, "TRY_INTERVAL": 1,
            "dll": self.autoit, "windll": self.loader, "panel_dll": self.panel, "user32_dll": self.user32,
            "win32gui": desktop, "win32process": desktop, "psutil": desktop, "win32con": WIN32CON,
            "nit": self.runner, "winreg": self.registry,
            "platform": types.SimpleNamespace(platform=self.platform),
            "encrypt": Cipher(faults), "RpaServer": RpaServer, "requests": self.server,
            "json": self.json, "print": self.print,
        }

    def print(self, *values):
        self.printed += 1

    def platform(self):
        self.faults.trip("platform")
        return "Windows-10-10.0.19041-SP0"

    def bind(self, zede, monkeypatch):
        for name, value in self.names.items():
            monkeypatch.setattr(zede, name, value, raising=name != "print")
        self.rebind = lambda name, value: monkeypatch.setattr(zede, name, value)

    def kept(self):
        """Objects the stand-ins hand out again and again."""
        objects = [self.agent, self.dpi_name, self.session.user, self.session.domain]
        for window in self.desktop.windows:
            objects += [window.title, window.ids, window.ids[1], window.hwnd]
        objects += list(self.desktop.processes.values())
        if self.json.first is not None:
            objects += [value for value in self.json.first if type(value) is str and len(value) > 1]
        return objects


@pytest.fixture
def world(zede, monkeypatch):
    world = World()
    world.bind(zede, monkeypatch)
    return world


# ---------------------------------------------------------------------------
# 1. No leaked references or memory
# ---------------------------------------------------------------------------

class Arguments:
    """The objects a case passes in, fresh so that their counts are their own."""

    def __init__(self):
        self.title = fresh("Notepad")
        self.missing = fresh("Wordpad")
        self.blank = fresh("   ")
        self.text = fresh("notes")
        self.wait = float("0.0")
        self.long_wait = float("2.0")
        self.x = float("300.0")
        self.y = float("200.0")
        self.process = fresh("tool.exe")
        self.user = fresh("alice")
        self.secret = fresh(encrypted("s3cret pass"))
        self.wrong = fresh(encrypted("guess"))
        self.addr = fresh("10.1.2.3")
        self.port = int("33890")
        self.output = bytes(bytearray(b"  first\r\nsecond  "))
        self.bad_utf8 = bytes(bytearray(b"\xff\xfe"))
        self.font = fresh("Arial")
        self.caption = fresh("Hello there")
        self.unknown = fresh("colour")
        self.stranger = object()

    def objects(self):
        return list(vars(self).values())


def returns(expected):
    def check(outcome):
        return type(outcome) is type(expected) and outcome == expected
    return check


def raises(kind, text=None):
    def check(outcome):
        expected = sys.modules["zede"].WinNotFoundError if kind is NotFound else kind
        return isinstance(outcome, expected) and (text is None or str(outcome) == text)
    return check


def close_again(world):
    """Opens the spare window again, for a case that closes it."""
    if world.spare not in world.desktop.windows:
        world.desktop.add(world.spare)


def fail(world, name, kind=FakeError):
    world.faults[name] = lambda: kind("%s failed" % name)


class NotFound:
    """Stands for the host package's WinNotFoundError, known once the module is loaded."""


nothing = None
fore = ["Player", "vlc.exe", 40002]
every = [["Player", "vlc.exe", 40002], ["Notepad - notes.txt", "notepad.exe", 40003],
         ["Calculator", "calc.exe", 40005]]
listing = ",Taskbar,Player,Notepad - notes.txt,Calculator"

# (name, setup(world), call(zede, world, args), check(outcome))
LEAK_CASES = [
    # main paths
    ("activate", nothing, lambda z, w, a: z.do_win_activate(a.title, a.text, a.wait), returns(True)),
    ("is_active", nothing, lambda z, w, a: z.do_win_is_active(a.title, a.text, a.wait), returns(True)),
    ("maximize", nothing, lambda z, w, a: z.do_win_maximize(a.title, a.text, a.wait), returns(True)),
    ("minimize", nothing, lambda z, w, a: z.do_win_minimize(win_title=a.title, waitfor=a.wait),
     returns(True)),
    ("close", nothing, lambda z, w, a: (close_again(w), z.do_win_close(a.missing))[1],
     returns(True)),
    ("kill", nothing, lambda z, w, a: (close_again(w), z.do_win_kill(a.missing, a.text))[1],
     returns(True)),
    ("close empty title", nothing, lambda z, w, a: z.do_win_close(""), returns(None)),
    ("show", nothing, lambda z, w, a: z.do_win_show(a.title, None, a.wait), returns(True)),
    ("pack_au3_data", nothing, lambda z, w, a: z.pack_au3_data(), lambda r: type(r) is str and len(r) == 240),
    ("do_win_list", nothing, lambda z, w, a: z.do_win_list(), returns(listing)),
    ("get_win_list_string", nothing, lambda z, w, a: z.get_win_list_string(msg_string=a.output),
     returns("first second")),
    ("process_close", nothing,
     lambda z, w, a: (w.desktop.start(a.process, 3), z.do_process_close(a.process),
                      w.desktop.running(a.process))[1:], returns((None, 0))),
    ("lock_screen", nothing, lambda z, w, a: z.lock_screen(), returns(True)),
    ("get_reg_dpi", nothing, lambda z, w, a: z.get_reg_dpi(), returns(1.25)),
    ("unlock_screen", nothing, lambda z, w, a: z.unlock_screen(a.user, a.secret), returns(1)),
    ("unlock_screen refused", nothing, lambda z, w, a: z.unlock_screen(a.user, a.wrong, 3, 10, 10),
     returns(0)),
    ("unlock_screen_remote", nothing,
     lambda z, w, a: (setattr(w.session, "locked", 1),
                      z.unlock_screen_remote(a.user, "", a.secret, a.addr, a.port, 1, 30))[1],
     returns(True)),
    ("unlock_screen_remote unlocked", nothing, lambda z, w, a: z.unlock_screen_remote(), returns(True)),
    ("is_screen_locked", nothing, lambda z, w, a: z.is_screen_locked(), returns(0)),
    ("oper_lock", nothing, lambda z, w, a: z.oper_lock(2, a.port), returns(None)),
    ("send_subtitle_json", nothing,
     lambda z, w, a: z.send_subtitle_json(a.caption, "1", a.font, 12.5, "ff0000", 4, 1), returns(None)),
    ("send_subtitle_json defaults", nothing, lambda z, w, a: z.send_subtitle_json(), returns(None)),
    ("istop", nothing, lambda z, w, a: z.do_win_istop("Player"), returns(True)),
    ("istop other", nothing, lambda z, w, a: z.do_win_istop(a.title, a.text), returns(False)),
    ("move", nothing, lambda z, w, a: z.do_win_move(a.title, None, a.x, a.y, a.wait), returns(True)),
    ("get_fore_window", nothing, lambda z, w, a: z.get_fore_window(), returns(fore)),
    ("get_fore_window foreground", lambda w: setattr(w.desktop.windows[1], "enabled", False),
     lambda z, w, a: z.get_fore_window(), returns(["Notepad - notes.txt", "notepad.exe", 40003])),
    ("get_all_window", nothing, lambda z, w, a: z.get_all_window(), returns(every)),

    # argument errors
    ("too many positional", nothing, lambda z, w, a: z.do_win_activate(a.title, a.text, a.wait, a.x),
     raises(TypeError, "do_win_activate() takes at most 3 positional arguments (4 given)")),
    ("unexpected keyword", nothing, lambda z, w, a: z.do_win_move(a.title, pos_z=a.x),
     raises(TypeError, "do_win_move() got an unexpected keyword argument 'pos_z'")),
    ("unexpected keyword, own name", nothing, lambda z, w, a: z.send_subtitle_json(**{a.unknown: a.font}),
     raises(TypeError, "send_subtitle_json() got an unexpected keyword argument 'colour'")),
    ("multiple values", nothing, lambda z, w, a: z.unlock_screen(a.user, a.secret, uname=a.user),
     raises(TypeError, "unlock_screen() got multiple values for keyword argument 'uname'")),
    ("keyword not a text", nothing, lambda z, w, a: z.oper_lock(**{1: a.stranger}),
     raises(TypeError, "oper_lock() keywords must be strings")),
    ("missing required", nothing, lambda z, w, a: z.get_win_list_string(),
     raises(TypeError, "get_win_list_string() takes exactly 1 positional argument (0 given)")),
    ("no parameters", nothing, lambda z, w, a: z.get_all_window(a.stranger),
     raises(TypeError, "get_all_window() takes exactly 0 positional arguments (1 given)")),

    # timeouts
    ("activate timeout", nothing, lambda z, w, a: z.do_win_activate(a.missing, a.text, a.long_wait),
     raises(NotFound, "do_win_activate error:[Wordpad]")),
    ("is_active timeout", nothing, lambda z, w, a: z.do_win_is_active(a.missing, a.text, a.long_wait),
     returns(False)),
    ("maximize timeout", nothing, lambda z, w, a: z.do_win_maximize(a.missing, a.text, a.wait),
     raises(NotFound, "window maximize error:[Wordpad]")),
    ("minimize timeout", nothing, lambda z, w, a: z.do_win_minimize(a.missing, a.text, a.wait),
     raises(NotFound)),
    ("close timeout", nothing, lambda z, w, a: z.do_win_close(a.missing, a.text, a.wait),
     raises(NotFound)),
    ("kill timeout", nothing, lambda z, w, a: z.do_win_kill(a.missing, a.text, a.long_wait),
     raises(NotFound, "do_win_kill error:[Wordpad]")),
    ("show timeout", nothing, lambda z, w, a: z.do_win_show(a.missing, a.text, a.wait),
     raises(NotFound)),
    ("move activation timeout", nothing, lambda z, w, a: z.do_win_move(a.missing, None, a.x, a.y, a.wait),
     raises(NotFound, "do_win_activate error:[Wordpad]")),
    ("move timeout", nothing, lambda z, w, a: z.do_win_move(a.blank, None, a.x, a.y, a.long_wait),
     raises(NotFound, "do_win_move error:[   ]")),
    ("unlock_screen_remote timeout", lambda w: setattr(w.server, "mode", "accept"),
     lambda z, w, a: (setattr(w.session, "locked", 1),
                      z.unlock_screen_remote(a.user, "", a.secret, a.addr, a.port, 1, a.wait))[1],
     lambda r: type(r) is Exception and r.args == ()),
    ("unlock_screen_remote refused", lambda w: setattr(w.server, "mode", "refuse"),
     lambda z, w, a: (setattr(w.session, "locked", 1),
                      z.unlock_screen_remote(a.user, "", a.secret, a.addr, a.port, 1, a.wait))[1],
     lambda r: type(r) is Exception and r.args == ()),

    # errors of the arguments and of the stand-ins
    ("title not a text", nothing, lambda z, w, a: z.do_win_activate(a.stranger), raises(TypeError)),
    ("move without position", nothing, lambda z, w, a: z.do_win_move(a.title), raises(TypeError)),
    ("waitfor not comparable", nothing, lambda z, w, a: z.do_win_show(a.missing, None, a.stranger),
     raises(TypeError)),
    ("AutoIt export fails", lambda w: fail(w, "AU3_WinActivate"),
     lambda z, w, a: z.do_win_activate(a.title), raises(FakeError)),
    ("AutoIt export missing", lambda w: w.autoit._exports.pop("AU3_WinKill"),
     lambda z, w, a: z.do_win_kill(a.title), raises(AttributeError)),
    ("logger fails", lambda w: fail(w, "debug"), lambda z, w, a: z.do_win_close(a.title), raises(FakeError)),
    ("AutoIt refuses argument", nothing, lambda z, w, a: z.do_process_close(a.x),
     raises(ctypes.ArgumentError)),
    ("process lookup fails", lambda w: w.desktop.processes.pop(40002),
     lambda z, w, a: z.get_fore_window(), raises(NoSuchProcess)),
    ("process name fails in list", lambda w: w.desktop.processes.pop(40005),
     lambda z, w, a: z.get_all_window(), raises(NoSuchProcess)),
    ("window call fails in visitor", lambda w: fail(w, "GetWindowLong"),
     lambda z, w, a: z.get_all_window(), raises(FakeError)),
    ("closing line fails too", lambda w: (fail(w, "GetWindowLong"), fail(w, "echo_msg", KeyError)),
     lambda z, w, a: z.get_all_window(),
     lambda r: isinstance(r, KeyError) and isinstance(r.__context__, FakeError)),
    ("closing line fails", lambda w: fail(w, "echo_msg"), lambda z, w, a: z.get_fore_window(),
     raises(FakeError)),
    ("istop on an empty report", lambda w: w.rebind("get_fore_window", list),
     lambda z, w, a: z.do_win_istop(a.title), raises(IndexError)),
    ("bad UTF-8", nothing, lambda z, w, a: z.get_win_list_string(a.bad_utf8), raises(UnicodeDecodeError)),
    ("list string of a text", nothing, lambda z, w, a: z.get_win_list_string(a.title),
     raises(AttributeError)),
    ("script run fails", lambda w: fail(w, "run_autoit"),
     lambda z, w, a: (w.runner.files.clear(), z.do_win_list())[1], raises(FakeError)),
    ("no scale value", lambda w: w.registry.values.pop(), lambda z, w, a: z.get_reg_dpi(), returns(1)),
    ("no scale key", lambda w: fail(w, "OpenKey", PermissionError), lambda z, w, a: z.get_reg_dpi(),
     returns(1)),
    ("missing plugin", lambda w: w.loader.libraries.pop(SESSIONKEYER),
     lambda z, w, a: z.unlock_screen(a.user, a.secret), raises(OSError)),
    ("decrypt fails", nothing, lambda z, w, a: z.unlock_screen(a.user, a.title), raises(ValueError)),
    ("server down", lambda w: setattr(w.server, "mode", "down"),
     lambda z, w, a: (setattr(w.session, "locked", 1),
                      z.unlock_screen_remote(a.user, "", a.secret, a.addr, a.port, 1, 30))[1],
     lambda r: isinstance(r, MainServer.ConnectionError) and "s3cret" not in str(r)),
    ("server error of another shape",
     lambda w: w.faults.__setitem__("get", lambda: UnicodeDecodeError("utf-8", b"\xff", 0, 1, "s3cret pass")),
     lambda z, w, a: (setattr(w.session, "locked", 1),
                  z.unlock_screen_remote(a.user, "", a.secret, a.addr, a.port, 1, 30))[1],
     lambda r: type(r) is UnicodeDecodeError and "s3cret" not in r.args[0]),
    ("server error without a text", lambda w: w.faults.__setitem__("get", lambda: Unprintable.Error("s3cret")),
     lambda z, w, a: (setattr(w.session, "locked", 1),
                  z.unlock_screen_remote(a.user, "", a.secret, a.addr, a.port, 1, 30))[1],
     raises(FakeError, "no text form")),
    ("server answers garbage", lambda w: setattr(w.server, "mode", "garbage"),
     lambda z, w, a: (setattr(w.session, "locked", 1),
                      z.unlock_screen_remote(a.user, "", a.secret, a.addr, a.port, 1, 30))[1],
     raises(ValueError)),
    ("plugin string fails", lambda w: fail(w, "GetCurrentDomain"),
     lambda z, w, a: z.unlock_screen_remote(), raises(FakeError)),
    ("input lock refuses argument", nothing, lambda z, w, a: z.oper_lock(a.x), raises(ctypes.ArgumentError)),
    ("subtitle not serialisable", nothing, lambda z, w, a: z.send_subtitle_json(a.caption, font=a.stranger),
     raises(TypeError)),
    ("subtitle text fails", nothing, lambda z, w, a: z.send_subtitle_json(Unprintable()), raises(FakeError)),
]


class Unprintable:
    def __str__(self):
        raise FakeError("no text form")

    class Error(Exception):
        def __str__(self):
            raise FakeError("no text form")


def run_case(zede, world, args, call, times):
    outcome = None
    for _ in range(times):
        try:
            outcome = call(zede, world, args)
        except Exception as error:
            error.__traceback__ = None  # its frames would make a cycle with this one
            outcome = error
    return outcome


@pytest.fixture
def settled():
    """Objects that exist now are left out of collections (3.7 on): gc.collect()
    then costs what the calls under test made, not the whole test session."""
    if not hasattr(gc, "freeze"):
        yield
        return
    gc.collect()
    gc.freeze()
    yield
    gc.unfreeze()


def counts(objects):
    return [sys.getrefcount(obj) for obj in objects]


def traced_growth(run, times):
    """Bytes that tracemalloc sees held after `times` more runs than before them."""
    tracemalloc.start()
    try:
        run(50)
        gc.collect()
        before = tracemalloc.get_traced_memory()[0]
        run(times)
        gc.collect()
        return tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
        "keepcost")]


def native_heap():
    """Bytes the C allocator has handed out and not had back, where glibc tells (else None)."""
    mallinfo2 = getattr(ctypes.CDLL(None), "mallinfo2", None)
    if mallinfo2 is None or SANITIZED:
        return None
    mallinfo2.restype = MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


WARM_UP, TIMES, TRACED = 50, 300, 300


CASES = dict((case[0], case) for case in LEAK_CASES)


@pytest.mark.parametrize("name", list(CASES))
def test_no_reference_or_memory_leak(zede, world, settled, name):
    _, setup, call, check = CASES[name]
    if setup is not None:
        setup(world)
    args = Arguments()
    outcome = run_case(zede, world, args, call, WARM_UP)
    assert check(outcome), "the case did not take its path: %r" % (outcome,)
    del outcome
    watched = args.objects() + world.kept()
    gc.collect()
    before = counts(watched)
    heap_before = native_heap()
    outcome = run_case(zede, world, args, call, TIMES)
    assert check(outcome)
    del outcome
    gc.collect()
    heap_after = native_heap()
    after = counts(watched)
    grown = [(obj, b, a) for obj, b, a in zip(watched, before, after) if a != b]
    assert not grown, "reference counts changed over %d calls: %r" % (TIMES, grown)

    # The smallest object the interpreter allocates takes 16 bytes: one left
    # behind per call would add TRACED * 16 bytes.
    growth = traced_growth(lambda times: run_case(zede, world, args, call, times), TRACED)
    if heap_before is not None:
        # Other threads of the process (the simulated host's server) allocate
        # too, now and then: a leak grows in every round, noise in one.
        heap_growth = [heap_after - heap_before]
        while heap_growth[-1] >= TIMES * 16 and len(heap_growth) < 3:
            start = native_heap()
            run_case(zede, world, args, call, TIMES)
            gc.collect()
            heap_growth.append(native_heap() - start)
        assert heap_growth[-1] < TIMES * 16, (
            "the C heap grew by %r bytes over %d calls, round after round" % (heap_growth, TIMES))
    assert growth < TRACED * 16, "%d bytes more traced after %d calls" % (growth, TRACED)
    assert world.session.strings == {}, "plugin strings never given back"
    assert len(world.runner.files) == (1 if name == "script run fails" else 0)


@pytest.mark.skipif(SANITIZED, reason="AddressSanitizer keeps freed memory in quarantine")
def test_resident_size_stays_flat(zede):
    """All cases, many times over: the process holds no more memory than after the warm-up."""
    process = host_psutil.Process()

    def round_of(times):
        for name, setup, call, check in LEAK_CASES:
            world = World()
            with pytest.MonkeyPatch.context() as monkeypatch:
                world.bind(zede, monkeypatch)
                if setup is not None:
                    setup(world)
                outcome = run_case(zede, world, Arguments(), call, times)
                assert check(outcome), name
                del outcome
        gc.collect()
        return process.memory_info().rss

    round_of(100)
    before = round_of(100)
    after = round_of(1500)
    # 1500 calls of each case: 16 bytes left behind by every call would add 1.7 MiB.
    assert after - before < 1024 * 1024, "resident size grew by %d bytes" % (after - before)


# ---------------------------------------------------------------------------
# 3. Bad input never crashes
# ---------------------------------------------------------------------------

PARAMETERS = [
    ("do_win_activate", ["win_title", "win_text", "waitfor"]),
    ("do_win_is_active", ["win_title", "win_text", "waitfor"]),
    ("do_win_maximize", ["win_title", "win_text", "waitfor"]),
    ("do_win_minimize", ["win_title", "win_text", "waitfor"]),
    ("do_win_close", ["win_title", "win_text", "waitfor"]),
    ("do_win_kill", ["win_title", "win_text", "waitfor"]),
    ("pack_au3_data", []),
    ("do_win_list", []),
    ("get_win_list_string", ["msg_string"]),
    ("do_process_close", ["pcocess"]),
    ("lock_screen", []),
    ("get_reg_dpi", []),
    ("unlock_screen", ["uname", "upass", "try_times", "esc_wait_time", "next_wait_time"]),
    ("unlock_screen_remote", ["uname", "domain", "upass", "addr", "port", "try_interval", "waitfor"]),
    ("is_screen_locked", []),
    ("oper_lock", ["tip_show", "timeout"]),
    ("send_subtitle_json", ["text", "clear", "font", "fontsize", "fontcolor", "position", "rpa_type"]),
    ("do_win_show", ["win_title", "win_text", "waitfor"]),
    ("do_win_istop", ["win_title", "win_text"]),
    ("do_win_move", ["win_title", "win_text", "pos_x", "pos_y", "waitfor"]),
    ("get_fore_window", []),
    ("get_all_window", []),
]
SEVEN = ["do_win_activate", "do_win_is_active", "do_win_maximize", "do_win_minimize", "do_win_close",
         "do_win_kill", "do_win_show"]


def refuse(name):
    def method(self, *args):
        raise FakeError(name)
    return method


class Hostile:
    """Every conversion, comparison and operation fails."""
    __slots__ = ()
    # __repr__ stays: a failing example must still be printable.
    for _name in ["__str__", "__format__", "__eq__", "__ne__", "__lt__", "__le__", "__gt__",
                  "__ge__", "__index__", "__int__", "__float__", "__bool__", "__len__", "__add__", "__radd__",
                  "__sub__", "__rsub__", "__truediv__", "__rtruediv__", "__and__", "__rand__", "__iter__",
                  "__getitem__", "__contains__"]:
        locals()[_name] = refuse(_name)
    __hash__ = object.__hash__
    del _name


class HostileText(str):
    """A text whose own operations fail, though it is a str to every type check."""
    for _name in ["__str__", "__eq__", "__ne__", "__add__", "__radd__", "__contains__", "__len__", "strip",
                  "encode", "__getitem__", "__iter__", "__format__"]:
        locals()[_name] = refuse(_name)
    __hash__ = str.__hash__
    del _name


class HostileKey(str):
    """A keyword name of a str subclass whose Python-level methods fail (equality
    and hash stay those of str, or no dict could hold it)."""
    for _name in ["__str__", "__format__", "__len__", "__contains__", "__getitem__", "encode"]:
        locals()[_name] = refuse(_name)
    del _name


class HostileNumber(int):
    """An int whose own operations fail."""
    for _name in ["__index__", "__int__", "__float__", "__eq__", "__ne__", "__le__", "__ge__", "__lt__",
                  "__gt__", "__bool__", "__str__", "__add__", "__radd__", "__sub__", "__rsub__",
                  "__truediv__", "__rtruediv__", "__and__", "__rand__"]:
        locals()[_name] = refuse(_name)
    __hash__ = int.__hash__
    del _name


class FailingTruth:
    def __bool__(self):
        raise FakeError("__bool__")


class Liar:
    """Comparisons answer with an object whose truth cannot be told; + answers with a number."""

    def __eq__(self, other):
        return FailingTruth()
    __ne__ = __le__ = __ge__ = __lt__ = __gt__ = __eq__
    __hash__ = object.__hash__

    def __radd__(self, other):
        return 12

    def __rtruediv__(self, other):
        return FailingTruth()

    def __truediv__(self, other):
        return Liar()

    def __repr__(self):
        return "Liar()"


class Decodes:
    """Not bytes, yet it decodes: to a text that refuses to split."""

    def decode(self, encoding):
        return HostileText("a\nb")


class HostileBytes(bytes):
    decode = refuse("decode")


def circular():
    items = []
    items.append(items)
    return items


HUGE = "Notepad " * 200000
SPECIAL = [None, True, False, 0, 1, -1, 2 ** 31 - 1, 2 ** 31, 2 ** 32, -2 ** 31 - 1, 2 ** 63, 2 ** 64, -2 ** 64,
           10 ** 40, float("nan"), float("inf"), float("-inf"), -0.0, 1e308, 5e-324, "", "   ", "Notepad",
           "Player", "Notepad - notes.txt", "tool.exe", "alice", encrypted("s3cret pass"), HUGE, HUGE + "\0",
           "\0", "\ud800", "a\udfffb", b"", b"\xff\xfe", b"  a\r\nb\n", HUGE.encode(), Hostile(),
           HostileText("Notepad"), HostileText(""), HostileNumber(7), Liar(), Decodes(), HostileBytes(b"x"),
           circular(), [1, "a"], {"a": 1}, (1, 2), object(), 1j, bytearray(b"x")]

TEXTS = st.one_of(
    st.text(max_size=20),
    st.lists(st.sampled_from(["\0", "\ud800", "\udfff", "a", " ", "\n", "\r\n", "'", '"', "\\", ",", "宋体",
                              "Note", "pad", "\u2028"]), max_size=8).map("".join),
)
VALUES = st.one_of(
    st.sampled_from(range(len(SPECIAL))).map(SPECIAL.__getitem__),  # some refuse even repr()
    TEXTS, st.integers(), st.floats(), st.binary(max_size=12),
    st.lists(st.integers(), max_size=3), st.dictionaries(st.text(max_size=3), st.integers(), max_size=2),
)


SMALL_NUMBERS = st.one_of(st.integers(-3, 400), st.floats(-1, 400), st.sampled_from([float("nan"), float("inf")]))
TITLES = st.one_of(st.sampled_from(["Notepad", "Wordpad", "Player", "Calc", "", "   ", "Notepad\0"]), TEXTS)
FITTING = {
    "win_title": TITLES, "win_text": TITLES, "waitfor": SMALL_NUMBERS, "pos_x": SMALL_NUMBERS,
    "pos_y": SMALL_NUMBERS, "msg_string": st.binary(max_size=20), "pcocess": TITLES, "uname": TITLES,
    "upass": st.sampled_from([encrypted("s3cret pass"), encrypted("guess"), "", "not base64!"]),
    "domain": TITLES, "addr": TITLES, "port": st.integers(), "try_interval": SMALL_NUMBERS,
    "try_times": st.integers(), "esc_wait_time": st.integers(), "next_wait_time": st.integers(),
    "tip_show": st.integers(), "timeout": st.integers(), "text": VALUES, "clear": TEXTS, "font": TEXTS,
    "fontsize": st.integers(), "fontcolor": TEXTS, "position": st.integers(), "rpa_type": st.integers(),
}


def value_for(parameter):
    return st.one_of(VALUES, FITTING[parameter]) if parameter in FITTING else VALUES


@st.composite
def calls(draw):
    """A function and arguments for it: mostly ones that bind, each parameter
    with a value that fits it or any value at all; else any mix at all."""
    name, parameters = draw(st.sampled_from(PARAMETERS))
    if draw(st.integers(0, 4)) > 0:
        count = draw(st.integers(0, len(parameters)))
        positional = [draw(value_for(parameter)) for parameter in parameters[:count]]
        rest = parameters[count:]
        keys = draw(st.lists(st.sampled_from(rest), unique=True)) if rest else []
        keywords = dict((key, draw(value_for(key))) for key in keys)
    else:
        positional = draw(st.lists(VALUES, max_size=len(parameters) + 1))
        names = parameters + ["x", "WIN_TITLE", "process", 1, HostileKey("win_title"), HostileKey("waitfor")]
        keys = draw(st.lists(st.sampled_from(names), max_size=3, unique_by=id))
        keywords = dict((key, draw(VALUES)) for key in keys)
    return name, positional, keywords, draw(st.sampled_from([0, 1]))


def bound(parameters, positional, keywords, parameter, default):
    """The value a call gives `parameter`, as the argument rules bind it."""
    index = parameters.index(parameter)
    if index < len(positional):
        return positional[index]
    for key, value in keywords.items():
        if isinstance(key, str) and str.__eq__(key, parameter):
            return value
    return default


# Each clock reading and each pause costs half a virtual second; no call may
# take more than LIMIT virtual seconds unless its own arguments ask for a long wait.
LIMIT, READS, LONG = 600.0, 1200, 120


def long(seconds):
    if type(seconds) not in (int, float, bool):
        return True  # an object whose comparisons never say "passed" may wait for ever
    return not seconds <= LONG


def waits_long(zede, name, positional, keywords):
    """Whether the call's own arguments ask it to wait longer than LONG seconds."""
    parameters = dict(PARAMETERS)[name]
    if name in SEVEN:
        return long(bound(parameters, positional, keywords, "waitfor", zede.WAIT_FOR))
    if name == "do_win_move":
        return long(bound(parameters, positional, keywords, "waitfor", 5))
    if name == "unlock_screen_remote":
        return (long(bound(parameters, positional, keywords, "waitfor", 60))
                or long(bound(parameters, positional, keywords, "try_interval", 2)))
    return False


def result_is_right(name, result):
    if name in ("do_win_close", "do_win_kill"):
        return result is True or result is None
    if name in ("do_win_is_active", "do_win_istop", "do_win_move"):
        return result is True or result is False
    if name in SEVEN or name in ("lock_screen", "unlock_screen_remote"):
        return result is True
    if name in ("pack_au3_data", "do_win_list", "get_win_list_string"):
        return type(result) is str
    if name in ("do_process_close", "oper_lock", "send_subtitle_json"):
        return result is None
    if name in ("unlock_screen", "is_screen_locked"):
        return type(result) is int
    if name == "get_reg_dpi":
        return result == 1.25
    if name == "get_fore_window":
        return type(result) is list and len(result) == 3
    return type(result) is list and all(type(report) is list and len(report) == 3 for report in result)


def named_error(zede, name, error):
    """An error the Parts name, an interpreter error from a conversion, or a stand-in's own."""
    if type(error) is Exception:
        return name == "unlock_screen_remote" and error.args == ()
    return isinstance(error, (TypeError, ValueError, AttributeError, OverflowError, UnicodeError, NameError,
                              KeyError, IndexError, ZeroDivisionError, FakeError, NoSuchProcess,
                              MainServer.ConnectionError, ctypes.ArgumentError, zede.WinNotFoundError))


@settings(max_examples=400, deadline=None, database=None, suppress_health_check=[HealthCheck.too_slow])
@given(call=calls())
def test_any_arguments_end_in_a_result_or_a_named_error(zede, call):
    name, positional, keywords, locked = call
    world = World(clock=Clock(limit=LIMIT, reads=READS, tick=0.5))
    world.names["TRY_INTERVAL"] = 0.5
    world.session.locked = locked
    with pytest.MonkeyPatch.context() as monkeypatch:
        world.bind(zede, monkeypatch)
        try:
            result = getattr(zede, name)(*positional, **keywords)
        except VirtualTimeExceeded:
            event("waited past the limit")
            assert waits_long(zede, name, positional, keywords), "%s waited past the limit" % name
        except Exception as error:
            event(type(error).__name__)
            assert not isinstance(error, SystemError), error
            assert named_error(zede, name, error), "%s raised %r" % (name, type(error))
        else:
            event("returned")
            assert result_is_right(name, result), "%s returned %r" % (name, type(result))
    assert world.session.strings == {}


def recurse_through(world, call, where):
    """Makes the outside call at `where` call `call` again, without end."""
    if where == "debug":
        world.logger.debug = lambda text: call()
    elif where == "EnumWindows":
        world.desktop.EnumWindows = lambda visitor, extra: call()
    else:
        world.panel._exports[where].function = lambda text: call()


@pytest.mark.parametrize("function, where", [
    ("do_win_close", "debug"), ("do_win_move", "debug"), ("get_fore_window", "debug"),
    ("get_all_window", "EnumWindows"), ("send_subtitle_json", "sendSubtitleJson"), ("get_reg_dpi", "debug"),
])
def test_a_stand_in_calling_back_without_end_ends_in_recursion_error(zede, world, function, where):
    """Each level adds the module's own native frames; the interpreter's limit must
    still stop it before the C stack runs out."""
    call = getattr(zede, function)
    recurse_through(world, call, where)
    if function == "get_reg_dpi":
        # The innermost level swallows the RecursionError like any Exception;
        # every level above it goes on to read the registry.
        assert call() == 1.25
        assert world.printed == 1
        return
    with pytest.raises(RecursionError):
        call()


# ---------------------------------------------------------------------------
# 4. Threads
# ---------------------------------------------------------------------------

def expect(label, call, wanted):
    def step():
        got = call()
        assert type(got) is type(wanted) and got == wanted, "%s gave %r, not %r" % (label, got, wanted)
    return step


def thread_work(zede, world, number, editors):
    """One thread's calls, each checked against the result its own arguments call for."""
    title = "Editor %d" % number
    gone = "Gone %d" % number
    process = "worker%d.exe" % number
    caption = "line %d" % number
    everyone = every + [[editor, "editor.exe", 40100 + n] for n, editor in enumerate(editors)]
    titles = listing + "".join("," + editor for editor in editors)

    def move():
        assert zede.do_win_move(title, None, 300 + number, 200, 5) is True
        assert world.desktop.moves[title] == (int((300 + number) / 1.25), 160)

    def kill_gone():
        with pytest.raises(zede.WinNotFoundError) as raised:
            zede.do_win_kill(gone, None, 0)
        assert raised.value.args == ("do_win_kill error:[%s]" % gone,)

    def close_processes():
        world.desktop.start(process, 3)
        assert zede.do_process_close(pcocess=process) is None
        assert world.desktop.running(process) == 0

    def subtitle():
        assert zede.send_subtitle_json(caption, fontsize=number) is None
        message = world.overlay.last[threading.get_ident()]
        assert (message["captext"], message["fontsize"]) == (caption, number)

    def freeze():
        assert zede.oper_lock(number % 5, number) is None
        assert world.session.freezes[threading.get_ident()] == (number % 5, number)

    return [
        move, kill_gone, close_processes, subtitle, freeze,
        expect("do_win_activate", lambda: zede.do_win_activate(title), True),
        expect("do_win_is_active", lambda: zede.do_win_is_active(gone, "", 0), False),
        expect("do_win_istop", lambda: zede.do_win_istop("Player"), True),
        expect("get_fore_window", zede.get_fore_window, fore),
        expect("get_all_window", zede.get_all_window, everyone),
        expect("do_win_list", zede.do_win_list, titles),
        expect("get_win_list_string", lambda: zede.get_win_list_string(b" %d\r\n%d " % (number, number)),
               "%d %d" % (number, number)),
        expect("get_reg_dpi", zede.get_reg_dpi, 1.25),
        expect("unlock_screen", lambda: zede.unlock_screen(title, encrypted("pw %d" % number)), 1),
        expect("unlock_screen refused", lambda: zede.unlock_screen(title, encrypted("guess")), 0),
        expect("unlock_screen_remote", zede.unlock_screen_remote, True),
        expect("pack_au3_data", lambda: len(zede.pack_au3_data()), 240),
    ]


def test_threads_calling_at_once_get_their_own_results(zede, world):
    threads_count, rounds = 8, 40
    editors = ["Editor %d" % n for n in range(threads_count)]
    for number, title in enumerate(editors):
        world.desktop.processes[40100 + number] = "editor.exe"
        world.desktop.add(Window(0x30000 + number, title, 40100 + number, WS_VISIBLE | WS_THICKFRAME))
        world.session.passwords[title] = "pw %d" % number
    errors = []
    start = threading.Barrier(threads_count)

    def worker(number):
        try:
            work = thread_work(zede, world, number, editors)
            start.wait()
            for round_number in range(rounds):  # each thread in its own order
                shift = (round_number + number) % len(work)
                for step in work[shift:] + work[:shift]:
                    step()
        except BaseException as error:  # reported by the main thread
            errors.append((number, error))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # switch threads in the middle of calls
    try:
        threads = [threading.Thread(target=worker, args=(n,), daemon=True) for n in range(threads_count)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(timeout=60)
    finally:
        sys.setswitchinterval(interval)
    assert not [thread for thread in threads if thread.is_alive()], "threads still running: a deadlock"
    assert not errors, errors
    assert world.session.strings == {}
    assert world.runner.files == {}


# ---------------------------------------------------------------------------
# 5. Interrupts
# ---------------------------------------------------------------------------

def waiting_calls(zede, world):
    """Calls that would wait and retry for a long time: window missing, screen staying locked."""
    world.server.mode = "accept"
    world.session.locked = 1
    calls = [(name, lambda name=name: getattr(zede, name)("Wordpad", None, 30)) for name in SEVEN]
    calls.append(("do_win_move", lambda: zede.do_win_move("   ", None, 10, 10, 30)))
    calls.append(("unlock_screen_remote",
                  lambda: zede.unlock_screen_remote("", "", encrypted("s3cret pass"), "", 3389, 5, 30)))
    return calls


class Attempts:
    """Counts the calls made to the library exports after the fact."""

    def __init__(self, world):
        self.count = 0
        for export in list(world.autoit._exports.values()) + list(world.probe._exports.values()):
            export.function = self.counted(export.function)

    def counted(self, function):
        def export(*args):
            self.count += 1
            return function(*args)
        return export


@pytest.mark.parametrize("index", range(9), ids=SEVEN + ["do_win_move", "unlock_screen_remote"])
def test_interrupt_in_a_retry_pause_leaves_at_once(zede, world, index):
    name, call = waiting_calls(zede, world)[index]
    interrupt = KeyboardInterrupt()
    world.clock.sleep_faults.append(interrupt)
    attempts = Attempts(world)
    with pytest.raises(KeyboardInterrupt) as raised:
        call()
    assert raised.value is interrupt
    made = attempts.count
    assert world.clock.sleep_faults == []
    # Nothing more after the interrupt: the same number of library calls as a
    # call that is told to stop after its first pass.
    attempts.count = 0
    world.clock.sleep_faults.append(FakeError("stop"))
    with pytest.raises(FakeError):
        call()
    assert made == attempts.count


INSIDE = [
    # (function, what fails, call)
    ("do_win_activate", "AU3_WinActivate", lambda z: z.do_win_activate("Notepad")),
    ("do_win_move", "debug", lambda z: z.do_win_move("Notepad", None, 1, 1)),
    ("do_win_move", "AU3_WinMove", lambda z: z.do_win_move("Notepad", None, 1, 1)),
    ("do_process_close", "AU3_ProcessExists", lambda z: z.do_process_close("tool.exe")),
    ("get_reg_dpi", "platform", lambda z: z.get_reg_dpi()),
    ("get_reg_dpi", "OpenKey", lambda z: z.get_reg_dpi()),
    ("get_reg_dpi", "EnumValue", lambda z: z.get_reg_dpi()),
    ("get_reg_dpi", "debug", lambda z: z.get_reg_dpi()),
    ("get_fore_window", "name", lambda z: z.get_fore_window()),
    ("get_all_window", "GetWindowLong", lambda z: z.get_all_window()),
    ("get_all_window", "EnumWindows", lambda z: z.get_all_window()),
    ("get_all_window", "Process", lambda z: z.get_all_window()),
    ("do_win_list", "run_autoit", lambda z: z.do_win_list()),
    ("unlock_screen", "decrypt", lambda z: z.unlock_screen("alice", encrypted("s3cret pass"))),
    ("unlock_screen_remote", "get", lambda z: z.unlock_screen_remote("", "", encrypted("s3cret pass"))),
    ("unlock_screen_remote", "GetCurrentUsername", lambda z: z.unlock_screen_remote()),
    ("unlock_screen_remote", "RpaServer", lambda z: z.unlock_screen_remote()),
    ("is_screen_locked", "IsScreenLock", lambda z: z.is_screen_locked()),
    ("oper_lock", "LoadLibrary", lambda z: z.oper_lock()),
    ("send_subtitle_json", "sendSubtitleJson", lambda z: z.send_subtitle_json("x")),
]


@pytest.mark.parametrize("function, where, call", INSIDE, ids=["%s-%s" % case[:2] for case in INSIDE])
def test_interrupt_inside_an_outside_call_passes_through(zede, world, function, where, call):
    world.session.locked = 1
    interrupt = KeyboardInterrupt()
    world.faults[where] = lambda: interrupt
    with pytest.raises(KeyboardInterrupt) as raised:
        call(zede)
    assert raised.value is interrupt
    assert world.printed == 0  # get_reg_dpi printed nothing: it did not swallow it


def interrupt_soon(how, delay):
    """Interrupts the main thread after `delay` seconds with a real signal; returns the cancel."""
    if how == "itimer":
        def handler(number, frame):
            raise KeyboardInterrupt()
        previous = signal.signal(signal.SIGALRM, handler)
        signal.setitimer(signal.ITIMER_REAL, delay)

        def cancel():
            signal.setitimer(signal.ITIMER_REAL, 0)
            signal.signal(signal.SIGALRM, previous)
        return cancel
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()

    def cancel():
        timer.cancel()
        timer.join()
        signal.signal(signal.SIGINT, previous)
    return cancel


class SlowRegistry(Registry):
    def EnumValue(self, key, index):
        time.sleep(5)  # a registry that hangs
        return Registry.EnumValue(self, key, index)


REAL_PAUSES = [
    ("do_win_activate", lambda z: z.do_win_activate("Wordpad", "", 30)),
    ("do_win_is_active", lambda z: z.do_win_is_active("Wordpad", "", 30)),
    ("do_win_move", lambda z: z.do_win_move("   ", None, 10, 10, 30)),
    ("unlock_screen_remote", lambda z: z.unlock_screen_remote("", "", encrypted("s3cret pass"), "", 1, 5, 30)),
    ("get_reg_dpi", lambda z: z.get_reg_dpi()),
]


@pytest.mark.parametrize("how", ["itimer", "sigint"])
@pytest.mark.parametrize("function, call", REAL_PAUSES, ids=[case[0] for case in REAL_PAUSES])
def test_real_signal_during_a_real_pause_leaves_at_once(zede, world, monkeypatch, how, function, call):
    monkeypatch.setattr(zede, "time", time)  # real pauses, real clock
    monkeypatch.setattr(zede, "TRY_INTERVAL", 5)
    if function == "get_reg_dpi":
        monkeypatch.setattr(zede, "winreg", SlowRegistry(world.faults, world.registry.values))
    world.server.mode = "accept"
    world.session.locked = 1
    started = time.monotonic()
    cancel = interrupt_soon(how, 0.1)
    try:
        with pytest.raises(KeyboardInterrupt):
            call(zede)
        elapsed = time.monotonic() - started
    finally:
        cancel()
    assert 0.05 < elapsed < 2.0, "the call took %.2f s" % elapsed
    assert world.printed == 0
