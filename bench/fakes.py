"""Instant stand-ins for the benchmark, bound the same on both sides.

The native libraries are the small C libraries of bench/native, loaded with
ctypes as the real ones are. The Python-level outside components (logger,
clock, pywin32, psutil, winreg, platform, the host package's items, the HTTP
client) are cheap Python objects over a small desktop model; they answer at
once but still compute their answers from that model.
"""
import ctypes
import time
import types

# Windows constants the module reads, with their standard values.
GWL_STYLE = -16
GWL_EXSTYLE = -20
GW_HWNDNEXT = 2
WS_VISIBLE = 0x10000000
WS_MINIMIZE = 0x20000000
WS_MAXIMIZE = 0x01000000
WS_THICKFRAME = 0x00040000
WS_CAPTION = 0x00C00000
WS_POPUP = -0x80000000
WS_EX_TOPMOST = 0x00000008
OVERLAPPED_WINDOW = WS_CAPTION | WS_THICKFRAME | 0x00080000 | 0x00030000

WINDOW_METRICS = "Control Panel\\Desktop\\WindowMetrics"

# Library paths as the module hands them to the loader, and the stand-in built for each.
LOADED_AT_CALL = {
    "user32.dll": "user32",
    "../Plugin/Com.Vantoro.Func.DeskGuard/DeskGuardProbe.dll": "deskguard",
    "../Plugin/Com.Vantoro.Driver.WinIO/SessionKeyer.dll": "sessionkeyer",
    "../Plugin/Com.Vantoro.InputFreeze/InputFreeze.dll": "inputfreeze",
}


class Window(object):
    __slots__ = ("hwnd", "title", "pid", "style", "ex_style", "is_window", "enabled", "visible")

    def __init__(self, hwnd, title, pid, style, ex_style=0, is_window=True, enabled=True,
                 visible=None):
        self.hwnd = hwnd
        self.title = title
        self.pid = pid
        self.style = style
        self.ex_style = ex_style
        self.is_window = is_window
        self.enabled = enabled
        # IsWindowVisible follows the style's visible bit unless told otherwise
        self.visible = bool(style & WS_VISIBLE) if visible is None else visible


class Desktop(object):
    """Top-level windows in Z order from the top, their processes and the
    foreground window. Handles are first, first + step, ... as the user32
    stand-in hands them out."""

    FIRST = 0x10010
    STEP = 4

    def __init__(self, kinds, processes, foreground_index):
        self.windows = []
        for index, kind in enumerate(kinds):
            title, pid, style, ex_style, extra = kind
            self.windows.append(Window(self.FIRST + index * self.STEP, title, pid, style, ex_style,
                                       **extra))
        self.processes = dict(processes)
        self.foreground = self.windows[foreground_index].hwnd if self.windows else 0

    def handles(self):
        return [window.hwnd for window in self.windows]


def window_kind(title, pid, style, ex_style=0, **extra):
    return (title, pid, style, ex_style, extra)


def small_desktop():
    """An ordinary desktop: the shell's always-on-top taskbar, a hidden tool
    tip, a stale handle, a disabled and a minimised always-on-top window,
    applications, an untitled helper and the shell's desktop window. No
    always-on-top window of another process qualifies, so the foreground
    report walks the whole Z order and reports the foreground window."""
    kinds = [
        window_kind("", 100, WS_VISIBLE | WS_POPUP, WS_EX_TOPMOST),  # taskbar
        window_kind("tip", 400, WS_POPUP, WS_EX_TOPMOST),  # hidden tool tip
        window_kind("", 0, 0, 0, is_window=False),  # closed meanwhile
        window_kind("Busy", 401, WS_VISIBLE | WS_CAPTION, WS_EX_TOPMOST, enabled=False),
        window_kind("Monitor", 402, WS_VISIBLE | WS_MINIMIZE | WS_CAPTION, WS_EX_TOPMOST),
        window_kind("Untitled - Notepad", 200, WS_VISIBLE | OVERLAPPED_WINDOW),
        window_kind("Calculator", 300, WS_VISIBLE | OVERLAPPED_WINDOW | WS_MAXIMIZE),
        window_kind("Report.docx", 500, WS_VISIBLE | WS_MINIMIZE | WS_CAPTION),
        window_kind("", 600, WS_VISIBLE | WS_THICKFRAME),  # untitled helper
        window_kind("Program Manager", 100, WS_VISIBLE | WS_POPUP),
    ]
    processes = {100: "explorer.exe", 200: "notepad.exe", 300: "calc.exe", 400: "tipsvc.exe",
                 401: "setup.exe", 402: "monitor.exe", 500: "winword.exe", 600: "helper.exe"}
    return Desktop(kinds, processes, foreground_index=5)


# The kinds that the scaling desktops repeat. For the foreground report none
# of them is always on top; the Z order ends with the one that is.
FORE_CYCLE = [
    window_kind("Document", 200, WS_VISIBLE | OVERLAPPED_WINDOW),  # three calls, then not on top
    window_kind("Editor", 300, WS_VISIBLE | OVERLAPPED_WINDOW),
    window_kind("hidden", 400, OVERLAPPED_WINDOW),  # fails the visible test (third call)
    window_kind("Busy", 401, WS_VISIBLE | OVERLAPPED_WINDOW, enabled=False),  # fails the second
    window_kind("Minimised", 500, WS_VISIBLE | WS_MINIMIZE | OVERLAPPED_WINDOW),  # three calls
]
FORE_BOTTOM = window_kind("Sidebar", 700, WS_VISIBLE | WS_POPUP, WS_EX_TOPMOST)
ALL_CYCLE = [
    window_kind("Document", 200, WS_VISIBLE | OVERLAPPED_WINDOW),  # listed
    window_kind("Report", 500, WS_VISIBLE | WS_MINIMIZE | WS_CAPTION),  # listed
    window_kind("", 600, WS_VISIBLE | WS_THICKFRAME),  # qualifies, untitled: dropped
    window_kind("hidden", 400, OVERLAPPED_WINDOW),  # does not qualify
    window_kind("Dialog", 401, WS_VISIBLE | WS_CAPTION),  # fixed size: does not qualify
]
SCALING_PROCESSES = {200: "winword.exe", 300: "code.exe", 400: "tipsvc.exe", 401: "setup.exe",
                     500: "excel.exe", 600: "helper.exe", 700: "sidebar.exe"}


def fore_desktop(count):
    kinds = [FORE_CYCLE[i % len(FORE_CYCLE)] for i in range(count - 1)] + [FORE_BOTTOM]
    return Desktop(kinds, SCALING_PROCESSES, foreground_index=0)


def all_desktop(count):
    kinds = [ALL_CYCLE[i % len(ALL_CYCLE)] for i in range(count)]
    return Desktop(kinds, SCALING_PROCESSES, foreground_index=0)


def pywin32(desktop):
    """win32gui, win32process and psutil over one desktop, as plain module
    objects whose functions close over its window table."""
    table = dict((window.hwnd, window) for window in desktop.windows)
    order = desktop.handles()
    processes = desktop.processes
    foreground = desktop.foreground

    def GetWindowLong(hwnd, index):
        window = table[hwnd]
        if index == GWL_STYLE:
            return window.style
        if index == GWL_EXSTYLE:
            return window.ex_style
        raise ValueError("GetWindowLong index %r" % (index,))

    def IsWindow(hwnd):
        window = table.get(hwnd)
        return 1 if window is not None and window.is_window else 0

    def IsWindowEnabled(hwnd):
        return 1 if table[hwnd].enabled else 0

    def IsWindowVisible(hwnd):
        return 1 if table[hwnd].visible else 0

    def GetWindowText(hwnd):
        return table[hwnd].title

    def GetForegroundWindow():
        return foreground

    def EnumWindows(callback, extra):
        for hwnd in order:
            if callback(hwnd, extra) is not None:
                break

    def GetWindowThreadProcessId(hwnd):
        window = table[hwnd]
        return hwnd + 1, window.pid

    class NoSuchProcess(Exception):
        pass

    class Process(object):
        __slots__ = ("pid",)

        def __init__(self, pid=None):
            if pid not in processes:
                raise NoSuchProcess("process no longer exists (pid=%s)" % (pid,))
            self.pid = pid

        def name(self):
            return processes[self.pid]

    win32gui = _module("win32gui", GetWindowLong=GetWindowLong, IsWindow=IsWindow,
                       IsWindowEnabled=IsWindowEnabled, IsWindowVisible=IsWindowVisible,
                       GetWindowText=GetWindowText, GetForegroundWindow=GetForegroundWindow,
                       EnumWindows=EnumWindows)
    win32process = _module("win32process", GetWindowThreadProcessId=GetWindowThreadProcessId)
    psutil = _module("psutil", Process=Process, NoSuchProcess=NoSuchProcess)
    return {"win32gui": win32gui, "win32process": win32process, "psutil": psutil}


def c_pywin32(desktop):
    """win32gui and win32process as functions written in C (bench/native/benchwin32.c),
    as the real ones are, over the same desktop; psutil stays Python, as it is."""
    import benchwin32

    rows = [(window.style, window.ex_style, window.is_window, window.enabled, window.visible,
             window.title, window.pid) for window in desktop.windows]
    benchwin32.set_desktop(desktop.FIRST, desktop.STEP, desktop.foreground, rows)
    modules = pywin32(desktop)
    modules["win32gui"] = benchwin32
    modules["win32process"] = benchwin32
    return modules


def _module(name, **attributes):
    module = types.ModuleType(name)
    for key, value in attributes.items():
        setattr(module, key, value)
    return module


def win32con():
    return _module("win32con", GWL_STYLE=GWL_STYLE, GWL_EXSTYLE=GWL_EXSTYLE,
                   GW_HWNDNEXT=GW_HWNDNEXT, WS_VISIBLE=WS_VISIBLE, WS_MINIMIZE=WS_MINIMIZE,
                   WS_MAXIMIZE=WS_MAXIMIZE, WS_THICKFRAME=WS_THICKFRAME,
                   WS_EX_TOPMOST=WS_EX_TOPMOST)


class Logger(object):
    """Keeps the last line only, like a logger whose level drops debug lines."""
    __slots__ = ("last",)

    def __init__(self):
        self.last = None

    def debug(self, text):
        self.last = text

    def echo_msg(self, text):
        self.last = text


def clock():
    """Stands in for `time`: the clock is read as cheaply as the real one (the
    host's wall clock, a C function), while a pause costs nothing and is only
    counted in `paused`."""
    fake = types.ModuleType("time")
    fake.time = time.time
    fake.paused = 0.0

    def sleep(seconds):
        fake.paused += seconds

    fake.sleep = sleep
    return fake


class Settings(object):
    """What the Python stand-ins answer, changed by a benchmark case."""

    def __init__(self):
        self.platform = "Windows-10-10.0.19041-SP0"
        self.metrics = [("BorderWidth", "-15", 1), ("CaptionFont", b"\xf4\xff", 3),
                        ("IconSpacing", "-1125", 1), ("AppliedDPI", 120, 4),
                        ("PaddedBorderWidth", "-60", 1)]
        self.console = b",Untitled - Notepad,Calculator\r\n"
        self.status = '{"status": "0"}'
        self.printed = None


def host_package(settings):
    """winreg, platform, print, and the host package's items the module calls."""

    class HKEY(object):
        __slots__ = ("path", "values")

        def __init__(self, path, values):
            self.path = path
            self.values = values

    current_user = HKEY("HKEY_CURRENT_USER", None)

    def OpenKey(key, sub_key, reserved=0, access=0x20019):
        if key is not current_user or sub_key != WINDOW_METRICS:
            raise FileNotFoundError(2, "The system cannot find the file specified")
        return HKEY(sub_key, settings.metrics)

    def EnumValue(key, index):
        values = key.values
        if index >= len(values):
            raise OSError(22, "No more data is available")
        return values[index]

    def platform_name():
        return settings.platform

    def printed(*values):
        settings.printed = values

    def gen_au3_file(text):
        return "C:\\Temp\\winlist-%d.au3" % len(text)

    def run_autoit(path):
        return 0, "", settings.console

    def cleanup(path):
        return None

    def decrypt(text):
        return text[::-1]

    class RpaServer(object):
        def __init__(self):
            self.AgentUUID = "8d2c6a6e-bench"
            self.MainServer = "127.0.0.1"
            self.ServicePort = 8088

    class Response(object):
        __slots__ = ("text", "url")

        def __init__(self, url, text):
            self.url = url
            self.text = text

    def get(url, timeout=None):
        return Response(url, settings.status)

    return {
        "winreg": _module("winreg", HKEY_CURRENT_USER=current_user, OpenKey=OpenKey,
                          EnumValue=EnumValue),
        "platform": _module("platform", platform=platform_name),
        "print": printed,
        "nit": _module("vulo.base_native_ait", gen_au3_file=gen_au3_file, run_autoit=run_autoit,
                       cleanup=cleanup),
        "encrypt": _module("vulo.encrypt", decrypt=decrypt),
        "RpaServer": RpaServer,
        "requests": _module("requests", get=get),
    }


class Loader(ctypes.LibraryLoader):
    """`windll`: loads the stand-in built for each library path the module names."""

    def __init__(self, paths):
        ctypes.LibraryLoader.__init__(self, ctypes.CDLL)
        self._paths = paths

    def LoadLibrary(self, name):
        if name not in self._paths:
            raise OSError("%s: cannot open shared object file: No such file or directory" % name)
        return ctypes.CDLL(self._paths[name])
