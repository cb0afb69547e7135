"""The two window reports over large desktops: every window costs exactly
the outside calls that the walk and the enumeration make for it, no more.

Each case builds a desktop of N windows from a repeating set of window kinds,
runs the report once with recording fakes, and compares the multiset of
calls made (name and arguments) with the one the rules give for that
desktop, window by window.
"""
import collections

import pytest

from tests.fakes import (GW_HWNDNEXT, GWL_EXSTYLE, GWL_STYLE, WS_CAPTION, WS_EX_TOPMOST, WS_MAXIMIZE,
                         WS_MINIMIZE, WS_POPUP, WS_THICKFRAME, WS_VISIBLE, FakeLibrary)
OVERLAPPED = WS_VISIBLE | WS_CAPTION | WS_THICKFRAME

SIZES = [10, 100, 1000]


class Window:
    def __init__(self, hwnd, kind):
        self.hwnd = hwnd
        self.title, self.pid, self.style, self.ex_style = kind[:4]
        flags = kind[4] if len(kind) > 4 else {}
        self.is_window = flags.get("is_window", True)
        self.enabled = flags.get("enabled", True)
        self.visible = bool(self.style & WS_VISIBLE)


PROCESSES = {200: "winword.exe", 300: "code.exe", 400: "tipsvc.exe", 401: "setup.exe",
             500: "excel.exe", 600: "helper.exe", 700: "sidebar.exe", 800: "explorer.exe"}

# Kinds above the bottom window of the Z order, none of them a candidate, each
# failing the five tests at a different point.
FORE_KINDS = [
    ("Document", 200, OVERLAPPED, 0),  # passes the three calls, not on top
    ("Editor", 300, OVERLAPPED, 0),
    ("gone", 0, 0, 0, {"is_window": False}),  # fails the first call
    ("Busy", 401, OVERLAPPED, WS_EX_TOPMOST, {"enabled": False}),  # fails the second
    ("tip", 400, WS_POPUP, WS_EX_TOPMOST),  # hidden: fails the third
    ("Minimised", 500, OVERLAPPED | WS_MINIMIZE, WS_EX_TOPMOST),  # fails the style test
]
SIDEBAR = ("Sidebar", 700, WS_VISIBLE | WS_POPUP, WS_EX_TOPMOST)
TASKBAR = ("", 800, WS_VISIBLE | WS_POPUP, WS_EX_TOPMOST)  # a candidate of the shell

ALL_KINDS = [
    ("Document", 200, OVERLAPPED, 0),  # listed
    ("Report", 500, WS_VISIBLE | WS_MINIMIZE | WS_CAPTION, 0),  # listed without a sizing border
    ("Chart", 300, WS_VISIBLE | WS_MAXIMIZE | WS_CAPTION, 0),  # listed: maximised
    ("", 600, WS_VISIBLE | WS_THICKFRAME, 0),  # collected, untitled: dropped
    ("hidden", 400, WS_CAPTION | WS_THICKFRAME, 0),  # not visible
    ("Dialog", 401, WS_VISIBLE | WS_CAPTION, 0),  # fixed size
]


def desktop(kinds):
    return [Window(0x10010 + 4 * index, kind) for index, kind in enumerate(kinds)]


def repeated(kinds, count):
    return [kinds[index % len(kinds)] for index in range(count)]


class Win32con:
    GWL_STYLE = GWL_STYLE
    GWL_EXSTYLE = GWL_EXSTYLE
    GW_HWNDNEXT = GW_HWNDNEXT
    WS_VISIBLE = WS_VISIBLE
    WS_MINIMIZE = WS_MINIMIZE
    WS_MAXIMIZE = WS_MAXIMIZE
    WS_THICKFRAME = WS_THICKFRAME
    WS_EX_TOPMOST = WS_EX_TOPMOST


class Win32gui:
    def __init__(self, journal, windows, foreground):
        self.journal = journal
        self.windows = dict((window.hwnd, window) for window in windows)
        self.order = [window.hwnd for window in windows]
        self.foreground = foreground

    def GetWindowLong(self, hwnd, index):
        self.journal.append(("win32gui", "GetWindowLong", hwnd, index))
        window = self.windows[hwnd]
        return window.style if index == GWL_STYLE else window.ex_style

    def IsWindow(self, hwnd):
        self.journal.append(("win32gui", "IsWindow", hwnd))
        return int(self.windows[hwnd].is_window)

    def IsWindowEnabled(self, hwnd):
        self.journal.append(("win32gui", "IsWindowEnabled", hwnd))
        return int(self.windows[hwnd].enabled)

    def IsWindowVisible(self, hwnd):
        self.journal.append(("win32gui", "IsWindowVisible", hwnd))
        return int(self.windows[hwnd].visible)

    def GetWindowText(self, hwnd):
        self.journal.append(("win32gui", "GetWindowText", hwnd))
        return self.windows[hwnd].title

    def GetForegroundWindow(self):
        self.journal.append(("win32gui", "GetForegroundWindow"))
        return self.foreground

    def EnumWindows(self, visitor, extra):
        self.journal.append(("win32gui", "EnumWindows", extra))
        for hwnd in self.order:
            if visitor(hwnd, extra) is not None:
                break


class Win32process:
    def __init__(self, journal, windows):
        self.journal = journal
        self.windows = dict((window.hwnd, window) for window in windows)

    def GetWindowThreadProcessId(self, hwnd):
        self.journal.append(("win32process", "GetWindowThreadProcessId", hwnd))
        return hwnd + 1, self.windows[hwnd].pid


class Psutil:
    def __init__(self, journal):
        journal_ = journal

        class Process:
            def __init__(self, pid):
                journal_.append(("psutil", "Process", pid))
                self.pid = pid

            def name(self):
                journal_.append(("psutil", "name", self.pid))
                return PROCESSES[self.pid]

        self.Process = Process


@pytest.fixture
def bind_desktop(zede, journal, logger, monkeypatch):
    def bind(windows, foreground=0):
        handles = [window.hwnd for window in windows]
        next_of = dict(zip(handles, handles[1:] + [0]))

        def below(hwnd, relation):
            return next_of[hwnd] if relation == GW_HWNDNEXT else 0

        user32 = FakeLibrary(journal, "user32", GetTopWindow=lambda parent: handles[0] if handles else 0,
                             GetWindow=below)
        monkeypatch.setattr(zede, "user32_dll", user32)
        monkeypatch.setattr(zede, "win32con", Win32con())
        monkeypatch.setattr(zede, "win32gui", Win32gui(journal, windows, foreground))
        monkeypatch.setattr(zede, "win32process", Win32process(journal, windows))
        monkeypatch.setattr(zede, "psutil", Psutil(journal))

    return bind


def lookup(window):
    return [("win32process", "GetWindowThreadProcessId", window.hwnd), ("psutil", "Process", window.pid),
            ("psutil", "name", window.pid)]


def expected_walk(windows, foreground):
    """The calls of one foreground report: for each window walked its two
    style reads, the tests' calls up to the first that fails, the process
    lookup of a candidate and the step to the next window."""
    calls = [("log", "debug", "ready to execute[get_fore_window]"), ("user32", "GetTopWindow", None)]
    reported = None
    for window in windows:
        calls += [("win32gui", "GetWindowLong", window.hwnd, GWL_EXSTYLE),
                  ("win32gui", "GetWindowLong", window.hwnd, GWL_STYLE)]
        candidate = True
        for test, passes in (("IsWindow", window.is_window), ("IsWindowEnabled", window.enabled),
                             ("IsWindowVisible", window.visible)):
            calls.append(("win32gui", test, window.hwnd))
            if not passes:
                candidate = False
                break
        if candidate and not window.style & WS_MINIMIZE and window.ex_style & WS_EX_TOPMOST:
            calls += lookup(window)
            if PROCESSES[window.pid] != "explorer.exe":
                reported = window
                break
        calls.append(("user32", "GetWindow", window.hwnd, GW_HWNDNEXT))
    if reported is None:
        reported = next(window for window in windows if window.hwnd == foreground)
        calls += [("win32gui", "GetForegroundWindow"), ("win32gui", "GetWindowText", reported.hwnd)]
        calls += lookup(reported)
    else:
        calls.append(("win32gui", "GetWindowText", reported.hwnd))
    calls.append(("log", "echo_msg", "end execute[get_fore_window]"))
    return calls, [reported.title, PROCESSES[reported.pid], reported.pid]


def expected_enumeration(windows):
    calls = [("log", "debug", "ready to execute[get_all_window]"), ("win32gui", "EnumWindows", 0)]
    listed = []
    for window in windows:
        calls.append(("win32gui", "GetWindowLong", window.hwnd, GWL_STYLE))
        style = window.style
        if style & WS_VISIBLE and style & (WS_MINIMIZE | WS_MAXIMIZE | WS_THICKFRAME):
            calls.append(("win32gui", "GetWindowText", window.hwnd))
            if window.title:
                listed.append(window)
    for window in listed:
        calls += lookup(window)
    calls.append(("log", "echo_msg", "end execute[get_all_window]"))
    return calls, [[window.title, PROCESSES[window.pid], window.pid] for window in listed]


def per_call(journal):
    return collections.Counter(entry[:2] for entry in journal)


@pytest.mark.parametrize("count", SIZES)
@pytest.mark.parametrize("layout", ["walks to the bottom", "shell on top, foreground reported"])
def test_foreground_report_costs_each_window_its_own_calls(zede, journal, bind_desktop, count, layout):
    if layout == "walks to the bottom":
        # the only window that stops the walk is the last one
        windows = desktop(repeated(FORE_KINDS, count - 1) + [SIDEBAR])
    else:
        # a shell candidate on top, and nothing else that stops the walk
        windows = desktop([TASKBAR] + repeated(FORE_KINDS, count - 1))
    foreground = windows[1].hwnd
    bind_desktop(windows, foreground)

    report = zede.get_fore_window()

    calls, expected_report = expected_walk(windows, foreground)
    assert report == expected_report
    assert collections.Counter(journal) == collections.Counter(calls)
    counts = per_call(journal)
    # the walk visits every window: two style reads each, one step down for all but a stopping one
    assert counts[("win32gui", "GetWindowLong")] == 2 * count
    assert counts[("user32", "GetWindow")] == (count - 1 if layout == "walks to the bottom" else count)
    assert counts[("user32", "GetTopWindow")] == 1


@pytest.mark.parametrize("count", SIZES)
def test_enumeration_costs_each_window_its_own_calls(zede, journal, bind_desktop, count):
    windows = desktop(repeated(ALL_KINDS, count))
    bind_desktop(windows)

    listed = zede.get_all_window()

    calls, expected_list = expected_enumeration(windows)
    assert listed == expected_list
    assert collections.Counter(journal) == collections.Counter(calls)
    counts = per_call(journal)
    qualifying = [w for w in windows if w.visible and w.style & (WS_MINIMIZE | WS_MAXIMIZE | WS_THICKFRAME)]
    titled = [w for w in qualifying if w.title]
    assert counts[("win32gui", "GetWindowLong")] == count
    assert counts[("win32gui", "GetWindowText")] == len(qualifying)
    for call in (("win32process", "GetWindowThreadProcessId"), ("psutil", "Process"), ("psutil", "name")):
        assert counts[call] == len(titled)
    assert counts[("win32gui", "EnumWindows")] == 1
