"""Control of the simulated desktop: windows, processes, registry, session,
subtitle board, input lock and event journal.

    desk = Desktop.create()            # a fresh state file
    desk = Desktop()                   # the one named by SIMHOST_STATE
    h = desk.open_window("Untitled - Notepad", maximized=True)
"""
import collections
import ctypes
import os
import shutil
import subprocess
import tempfile

from .stubs import _simdesk

WS_MAXIMIZE = 0x01000000
WS_DISABLED = 0x08000000
WS_VISIBLE = 0x10000000
WS_MINIMIZE = 0x20000000
WS_CAPTION = 0x00C00000
WS_SYSMENU = 0x00080000
WS_THICKFRAME = 0x00040000
WS_MINIMIZEBOX = 0x00020000
WS_MAXIMIZEBOX = 0x00010000
WS_EX_TOPMOST = 0x00000008

REG_SZ = _simdesk.REG_SZ
REG_EXPAND_SZ = _simdesk.REG_EXPAND_SZ
REG_DWORD = _simdesk.REG_DWORD
REG_QWORD = _simdesk.REG_QWORD


class Window(collections.namedtuple(
        "Window", "handle title text pid style exstyle x y width height")):
    """A top-level window as it was when read."""
    __slots__ = ()

    visible = property(lambda self: bool(self.style & WS_VISIBLE))
    enabled = property(lambda self: not self.style & WS_DISABLED)
    minimized = property(lambda self: bool(self.style & WS_MINIMIZE))
    maximized = property(lambda self: bool(self.style & WS_MAXIMIZE))
    resizable = property(lambda self: bool(self.style & WS_THICKFRAME))
    topmost = property(lambda self: bool(self.exstyle & WS_EX_TOPMOST))


Process = collections.namedtuple("Process", "pid name alive")
Session = collections.namedtuple("Session", "user domain locked lock_count")
Subtitle = collections.namedtuple(
    "Subtitle", "captext dtime font fontsize fontcolor position type posted_at")
InputLock = collections.namedtuple("InputLock", "tip_show timeout count locked_at")


def _window(info):
    d = _simdesk.decode
    return Window(info.handle, d(info.title), d(info.text), info.pid, info.style, info.exstyle,
                  info.x, info.y, info.width, info.height)


class Desktop(object):
    """One simulated desktop (a state file shared by every process using it).

    Desktop() attaches to the desktop named by SIMHOST_STATE, Desktop(path)
    to that file; Desktop(create=True) makes a fresh one (at path, or a new
    temporary file), which close() ends and removes."""

    def __init__(self, path=None, create=False, robot=None):
        if create and path is None:
            fd, path = tempfile.mkstemp(prefix="simdesk-", suffix=".state")
            os.close(fd)
        path = path or os.environ.get("SIMHOST_STATE")
        if not path:
            raise OSError("no simulated desktop: SIMHOST_STATE is not set")
        self._lib = _simdesk.lib()
        opener = self._lib.sd_create if create else self._lib.sd_open
        self._desk = opener(_simdesk.encode(path))
        if not self._desk:
            raise OSError("simulated desktop %s: %s" % (path, _simdesk.last_error()))
        self.path = path
        self.robot = os.path.abspath(robot or _simdesk.robot_dir())
        self._owner = create
        self._children = []

    @classmethod
    def create(cls, path=None, robot=None):
        return cls(path, True, robot)

    @classmethod
    def attach(cls, path=None, robot=None):
        return cls(path, False, robot)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _d(self):
        if self._desk is None:
            raise ValueError("desktop is closed")
        return self._desk

    # windows

    def open_window(self, title, text="", pid=None, process=None, style=None, exstyle=None,
                    visible=True, enabled=True, minimized=False, maximized=False, topmost=False,
                    resizable=True, active=False, x=100, y=100, width=640, height=480):
        """Opens a top-level window at the top of its band (always-on-top or
        not) and returns its handle.  The owner is pid, or process (a record
        of start_process), else this process.  style/exstyle, when given,
        replace the bits the flags would give.  active=True makes it the
        foreground window."""
        if process is not None:
            pid = process.pid
        if style is None:
            style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX
            if resizable:
                style |= WS_THICKFRAME | WS_MAXIMIZEBOX
            if visible:
                style |= WS_VISIBLE
            if not enabled:
                style |= WS_DISABLED
            if minimized:
                style |= WS_MINIMIZE
            elif maximized:
                style |= WS_MAXIMIZE
        if exstyle is None:
            exstyle = WS_EX_TOPMOST if topmost else 0
        for name, value in (("title", title), ("text", text)):
            if len(_simdesk.encode(value)) >= _simdesk.TEXT_MAX:
                raise ValueError("window %s longer than %d bytes" % (name, _simdesk.TEXT_MAX - 1))
        handle = self._lib.sd_window_open(self._d(), _simdesk.encode(title), _simdesk.encode(text),
                                          pid or os.getpid(), style & 0xFFFFFFFF,
                                          exstyle & 0xFFFFFFFF, x, y, width, height)
        if not handle:
            raise RuntimeError("open_window: " + _simdesk.last_error())
        if active:
            self.foreground = handle
        return handle

    def window(self, handle):
        """The window with that handle, or None."""
        info = _simdesk.window_info(self._d(), handle)
        return _window(info) if info is not None else None

    def windows(self):
        """All top-level windows, top of the Z order first."""
        found = (_simdesk.window_info(self._d(), h) for h in _simdesk.zorder(self._d()))
        return [_window(info) for info in found if info is not None]

    @property
    def foreground(self):
        """Handle of the foreground window, 0 when there is none."""
        return self._lib.sd_foreground(self._d())

    @foreground.setter
    def foreground(self, handle):
        if not handle:
            self._lib.sd_clear_foreground(self._d())
        elif not self.activate(handle):
            raise ValueError("window %r cannot be activated" % (handle,))

    def activate(self, handle):
        """Restores a minimised window, makes it foreground and brings it to
        the top of its band; False for a hidden or unknown window."""
        return bool(self._lib.sd_window_activate(self._d(), handle))

    def show(self, handle, command):
        """ShowWindow with an SW_* code (0, 1, 3, 4, 5, 6, 9)."""
        return bool(self._lib.sd_window_show(self._d(), handle, command))

    def move(self, handle, x, y, width=-1, height=-1):
        return bool(self._lib.sd_window_move(self._d(), handle, x, y, width, height))

    def close_window(self, handle):
        return bool(self._lib.sd_window_close(self._d(), handle))

    def set_title(self, handle, title=None, text=None):
        return bool(self._lib.sd_window_set_text(self._d(), handle, _simdesk.encode(title),
                                                 _simdesk.encode(text)))

    def set_style(self, handle, style=None, exstyle=None):
        w = self.window(handle)
        if w is None:
            return False
        style = w.style if style is None else style
        exstyle = w.exstyle if exstyle is None else exstyle
        return bool(self._lib.sd_window_set_style(self._d(), handle, style & 0xFFFFFFFF,
                                                  exstyle & 0xFFFFFFFF))

    def autoit_state(self, handle):
        """The automation library's state bits: 1 exists, 2 visible,
        4 enabled, 8 active, 16 minimised, 32 maximised; 0 for no window."""
        w = self.window(handle)
        if w is None:
            return 0
        return (1 | (2 if w.visible else 0) | (4 if w.enabled else 0)
                | (8 if self.foreground == handle else 0)
                | (16 if w.minimized else 0) | (32 if w.maximized else 0))

    # processes

    def start_process(self, exe_name):
        """Starts a real process whose name (as psutil reports it) is
        exe_name and registers it with the desktop.  It dies with the thread
        that started it, at the latest."""
        if not exe_name or "/" in exe_name or "\0" in exe_name or exe_name in (".", ".."):
            raise ValueError("bad executable name %r" % (exe_name,))
        program = self._program(exe_name)
        child = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, close_fds=True)
        if not self._lib.sd_process_add(self._d(), child.pid, _simdesk.encode(exe_name)):
            child.kill()
            child.wait()
            raise RuntimeError("start_process: " + _simdesk.last_error())
        self._children.append(child)
        self.note("start_process %s pid=%d" % (exe_name, child.pid))
        return Process(child.pid, exe_name, True)

    def _program(self, exe_name):
        """<robot>/proc/<exe_name>: the simproc program under that name."""
        folder = os.path.join(self.robot, "proc")
        path = os.path.join(folder, exe_name)
        if os.path.exists(path):
            return path
        os.makedirs(folder, exist_ok=True)
        simproc = os.path.join(self.robot, "libexec", "simproc")
        tmp = "%s.%d.tmp" % (path, os.getpid())
        try:
            os.link(simproc, tmp)
        except OSError:
            shutil.copy2(simproc, tmp)
        os.replace(tmp, path)
        return path

    def processes(self):
        """Every process the desktop started, in start order."""
        out = []
        for i in range(self._lib.sd_process_count(self._d())):
            p = _simdesk.ProcessInfo()
            if self._lib.sd_process_get(self._d(), i, ctypes.byref(p)):
                out.append(Process(p.pid, _simdesk.decode(p.name), bool(p.alive)))
        return out

    def kill_process(self, pid):
        """Ends a process the desktop started and removes its windows."""
        return bool(self._lib.sd_process_kill(self._d(), pid))

    def _reap(self):
        for child in self._children:
            if child.poll() is None:
                child.kill()
            child.wait()
        self._children = []

    # registry (HKEY_CURRENT_USER\Control Panel\Desktop\WindowMetrics)

    def set_registry_value(self, name, value, type=None):
        if type is None:
            type = REG_DWORD if isinstance(value, int) else REG_SZ
        is_text = type in _simdesk.STRING_TYPES
        ok = self._lib.sd_reg_set(self._d(), _simdesk.encode(name), type,
                                  _simdesk.encode(value) if is_text else None,
                                  0 if is_text else int(value))
        if not ok:
            raise ValueError("set_registry_value: " + _simdesk.last_error())

    def delete_registry_value(self, name):
        return bool(self._lib.sd_reg_delete(self._d(), _simdesk.encode(name)))

    def registry_values(self):
        """[(name, data, type)] in enumeration order."""
        return _simdesk.registry_values(self._d())

    # session

    def set_account(self, user=None, domain=None, password=None):
        self._lib.sd_session_set_account(self._d(), _simdesk.encode(user), _simdesk.encode(domain),
                                         _simdesk.encode(password))

    def session(self):
        s = _simdesk.SessionInfo()
        self._lib.sd_session_get(self._d(), ctypes.byref(s))
        return Session(_simdesk.decode(s.user), _simdesk.decode(s.domain), bool(s.locked),
                       s.lock_count)

    def lock(self):
        self._lib.sd_session_lock(self._d())

    def unlock(self):
        self._lib.sd_session_unlock(self._d())

    @property
    def locked(self):
        return self.session().locked

    def check_account(self, user, password, domain=None):
        """Whether user (or "DOMAIN\\user") and password are the account's."""
        return bool(self._lib.sd_session_check(self._d(), _simdesk.encode(user),
                                               _simdesk.encode(password), _simdesk.encode(domain)))

    # boards

    def subtitles(self):
        """The subtitles on the board, oldest first."""
        out = []
        d = _simdesk.decode
        for i in range(self._lib.sd_subtitle_count(self._d())):
            s = _simdesk.SubtitleInfo()
            if self._lib.sd_subtitle_get(self._d(), i, ctypes.byref(s)):
                out.append(Subtitle(d(s.captext), d(s.dtime), d(s.font), s.fontsize,
                                    d(s.fontcolor), s.position, s.type, s.posted_at))
        return out

    def input_lock(self):
        s = _simdesk.InputLockInfo()
        self._lib.sd_input_lock_get(self._d(), ctypes.byref(s))
        return InputLock(s.tip_show, s.timeout, s.count, s.locked_at)

    # journal

    def journal(self):
        """The event lines, oldest retained first."""
        buf = ctypes.create_string_buffer(_simdesk.LINE_MAX)
        lines = []
        for i in range(self._lib.sd_journal_count(self._d())):
            if self._lib.sd_journal_get(self._d(), i, buf, len(buf)):
                lines.append(_simdesk.decode(buf.value))
        return lines

    def note(self, line):
        self._lib.sd_journal(self._d(), _simdesk.encode(line))

    # lifecycle

    def reset(self):
        """Empties the desktop: windows, processes (ended), registry,
        subtitles, input lock and journal; the account stays, unlocked."""
        self._lib.sd_reset(self._d())
        self._reap()

    def close(self):
        """Ends the processes (all of the desktop's when this object created
        it, else those it started) and, for the creator, removes the file."""
        if self._desk is None:
            return
        if self._owner:
            self._lib.sd_process_kill_all(self._desk)
        else:
            for child in self._children:
                self._lib.sd_process_kill(self._desk, child.pid)
        self._reap()
        self._lib.sd_close(self._desk)
        self._desk = None
        if self._owner:
            try:
                os.unlink(self.path)
            except OSError:
                pass
