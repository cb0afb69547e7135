"""Window and process inventory: the script-based title list, the foreground
window report, the top-level window enumeration and closing processes."""

import pytest
from hypothesis import given, settings, strategies as st

from tests.fakes import (GW_HWNDNEXT, GWL_EXSTYLE, GWL_STYLE, WS_EX_TOPMOST, WS_MAXIMIZE, WS_MINIMIZE,
                         WS_POPUP, WS_THICKFRAME, WS_VISIBLE, FakeLibrary)

# --------------------------------------------------------------------------
# A small model of a desktop, and the pywin32 / psutil / user32 faces of it.
# Every call (and every read of a win32con constant) goes into the journal.


class WinError(Exception):
    """What a window call raises for a handle that is no longer a window."""


class NoSuchProcess(Exception):
    pass


class AccessDenied(Exception):
    pass


class Window:
    def __init__(self, hwnd, title="", pid=0, style=WS_VISIBLE, ex_style=0,
                 is_window=True, enabled=True, visible=True, lives=None):
        self.hwnd = hwnd
        self.titles = list(title) if isinstance(title, list) else [title]
        self.pid = pid
        self.style = style
        self.ex_style = ex_style
        self.is_window = is_window
        self.enabled = enabled
        self.visible = visible
        self.lives = lives  # window calls it answers before it is closed; None: it stays

    def read_title(self):
        # a window renamed between two reads hands out its titles in turn
        return self.titles.pop(0) if len(self.titles) > 1 else self.titles[0]


class Screen:
    """Windows in Z order from the top, the processes owning them, the
    foreground window, and the order the enumeration delivers handles in."""

    def __init__(self, journal):
        self.journal = journal
        self.z_order = []
        self.processes = {}
        self.foreground = 0
        self.enum_order = None  # None: the Z order
        self.known = []  # windows outside the Z order, still answering window calls
        self.refused = set()  # pids whose name() is denied
        self.raised = []  # every exception a fake raised, to compare identity

    def add(self, window, process_name=None):
        self.z_order.append(window)
        if process_name is not None:
            self.processes[window.pid] = process_name
        return window

    def window(self, hwnd):
        for window in self.z_order + self.known:
            if window.hwnd == hwnd:
                if window.lives == 0:
                    break
                if window.lives is not None:
                    window.lives -= 1
                return window
        return self.fail(WinError(1400, "Invalid window handle.", hwnd))

    def fail(self, error):
        self.raised.append(error)
        raise error

    # user32 through ctypes
    def top_window(self, parent):
        if parent is not None:
            return self.fail(WinError("GetTopWindow of a child window", parent))
        return self.z_order[0].hwnd if self.z_order else 0

    def window_below(self, hwnd, relation):
        if relation != GW_HWNDNEXT:
            return self.fail(WinError("GetWindow relation", relation))
        handles = [window.hwnd for window in self.z_order]
        index = handles.index(self.window(hwnd).hwnd)
        return handles[index + 1] if index + 1 < len(handles) else 0


class FakeWin32con:
    VALUES = {"GWL_STYLE": GWL_STYLE, "GWL_EXSTYLE": GWL_EXSTYLE, "GW_HWNDNEXT": GW_HWNDNEXT,
              "WS_VISIBLE": WS_VISIBLE, "WS_MINIMIZE": WS_MINIMIZE, "WS_MAXIMIZE": WS_MAXIMIZE,
              "WS_THICKFRAME": WS_THICKFRAME, "WS_EX_TOPMOST": WS_EX_TOPMOST}

    def __init__(self, journal):
        self._journal = journal

    def __getattr__(self, name):
        if name not in self.VALUES:
            raise AttributeError("module 'win32con' has no attribute '%s'" % name)
        self._journal.append(("win32con", name))
        return self.VALUES[name]


class FakeWin32gui:
    def __init__(self, screen, call_visitor=None, swallow=False):
        self.screen = screen
        self.journal = screen.journal
        self.call_visitor = call_visitor or (lambda visitor, hwnd, extra: visitor(hwnd, extra))
        self.swallow = swallow  # like a ctypes callback: print, answer 0, enumeration ends
        self.visitor_results = []

    def GetWindowLong(self, hwnd, index):
        self.journal.append(("win32gui", "GetWindowLong", hwnd, index))
        window = self.screen.window(hwnd)
        if index == GWL_STYLE:
            return window.style
        if index == GWL_EXSTYLE:
            return window.ex_style
        return self.screen.fail(WinError("GetWindowLong index", index))

    def IsWindow(self, hwnd):
        self.journal.append(("win32gui", "IsWindow", hwnd))
        return int(any(w.hwnd == hwnd and w.is_window for w in self.screen.z_order))

    def IsWindowEnabled(self, hwnd):
        self.journal.append(("win32gui", "IsWindowEnabled", hwnd))
        return int(self.screen.window(hwnd).enabled)

    def IsWindowVisible(self, hwnd):
        self.journal.append(("win32gui", "IsWindowVisible", hwnd))
        return int(self.screen.window(hwnd).visible)

    def GetWindowText(self, hwnd):
        self.journal.append(("win32gui", "GetWindowText", hwnd))
        return self.screen.window(hwnd).read_title()

    def GetForegroundWindow(self):
        self.journal.append(("win32gui", "GetForegroundWindow"))
        return self.screen.foreground

    def EnumWindows(self, visitor, extra):
        self.journal.append(("win32gui", "EnumWindows", extra))
        order = self.screen.enum_order
        if order is None:
            order = [window.hwnd for window in self.screen.z_order]
        for hwnd in order:
            try:
                result = self.call_visitor(visitor, hwnd, extra)
            except Exception:
                if not self.swallow:
                    raise
                return 0
            self.visitor_results.append(result)
            if result is not None:
                return 0
        return 1


class FakeWin32process:
    def __init__(self, screen):
        self.screen = screen

    def GetWindowThreadProcessId(self, hwnd):
        self.screen.journal.append(("win32process", "GetWindowThreadProcessId", hwnd))
        window = self.screen.window(hwnd)
        return window.hwnd + 7, window.pid  # a thread id of its own, then the process id


class FakeProcess:
    def __init__(self, screen, pid):
        self.screen = screen
        self.pid = pid

    def name(self):
        self.screen.journal.append(("psutil", "name", self.pid))
        if self.pid in self.screen.refused:
            return self.screen.fail(AccessDenied("psutil.AccessDenied (pid=%s)" % self.pid))
        return self.screen.processes[self.pid]


class FakePsutil:
    def __init__(self, screen):
        self.screen = screen

    def Process(self, *args, **kwargs):
        self.screen.journal.append(("psutil", "Process") + args + tuple(sorted(kwargs.items())))
        pid = kwargs["pid"] if "pid" in kwargs else args[0]
        if pid not in self.screen.processes:
            return self.screen.fail(NoSuchProcess("process no longer exists (pid=%s)" % pid))
        return FakeProcess(self.screen, pid)


@pytest.fixture
def screen(zede, journal, logger, monkeypatch):
    screen = Screen(journal)
    monkeypatch.setattr(zede, "win32gui", FakeWin32gui(screen))
    monkeypatch.setattr(zede, "win32process", FakeWin32process(screen))
    monkeypatch.setattr(zede, "win32con", FakeWin32con(journal))
    monkeypatch.setattr(zede, "psutil", FakePsutil(screen))
    monkeypatch.setattr(zede, "user32_dll", FakeLibrary(journal, "user32", GetTopWindow=screen.top_window,
                                                        GetWindow=screen.window_below))
    return screen


def calls_of(journal, *who):
    return [entry for entry in journal if entry[0] in who]


def process_lookup(pid):
    return [("psutil", "Process", ("pid", pid)), ("psutil", "name", pid)]


# --------------------------------------------------------------------------
# The window-list script and its output

SCRIPT = (
    "#include <MsgBoxConstants.au3>\n"
    "Local $str = ''\n"
    "Local $aList = WinList()\n"
    "For $i = 1 To $aList[0][0]\n"
    "  If $aList[$i][0] <> '' And BitAND(WinGetState($aList[$i][1]), 2) Then\n"
    "      $str = $str &','& $aList[$i][0]\n"
    "  EndIf\n"
    "Next\n"
    "ConsoleWrite($str)"
)


def test_pack_au3_data_is_the_window_list_script(zede):
    script = zede.pack_au3_data()
    assert type(script) is str
    assert script == SCRIPT
    assert len(script) == 240
    assert script.split("\n")[4:7] == [
        "  If $aList[$i][0] <> '' And BitAND(WinGetState($aList[$i][1]), 2) Then",
        "      $str = $str &','& $aList[$i][0]",
        "  EndIf",
    ]
    assert not script.endswith("\n") and "\r" not in script
    assert zede.pack_au3_data() == script


BOUNDARIES = ["\n", "\r", "\r\n", "\x0b", "\x0c", "\x1c", "\x1d", "\x1e", "\x85", "\u2028", "\u2029"]


@pytest.mark.parametrize("output, expected", [
    (b"", ""),
    (b",Notepad,Calculator", ",Notepad,Calculator"),
    (b"  x  ", "x"),
    (b"\t x \r\n", "x"),
    ("\u3000窗口\u3000".encode("utf-8"), "窗口"),
    (b"a\tb", "a\tb"),
    (b"x\r\ny\n", "x y"),
    (b"a\n\nb", "a  b"),
    (b"\n,A\n", ",A"),
    (b",Note\r\npad,B", ",Note pad,B"),
    (b"\n\r\n", ""),
] + [(("a" + sep + "b").encode("utf-8"), "a b") for sep in BOUNDARIES],
    ids=lambda value: repr(value))
def test_get_win_list_string(zede, output, expected):
    assert zede.get_win_list_string(output) == expected
    assert zede.get_win_list_string(msg_string=output) == expected


# Ends that are white space without being a line boundary, and characters
# that only look like white space.
@pytest.mark.parametrize("text", ["\x1fA\x1f", "\xa0A\u3000", "\u2007A\u202f", "\u200bA\u200b",
                                  "\ufeffA", "\u180eA", " \x1c\x1f \tA\x1e\x85 "], ids=repr)
def test_get_win_list_string_trims_as_str_strip_does(zede, text):
    output = text.encode("utf-8")
    assert zede.get_win_list_string(output) == " ".join(text.splitlines()).strip()


@given(st.lists(st.sampled_from(BOUNDARIES + [" ", "\t", "\x1f", "\xa0", "\u3000", "a", ",",
                                             "\xe9", "中", "\U0001f600"]),
                max_size=12).map("".join))
@settings(max_examples=300, deadline=None, database=None)
def test_get_win_list_string_joins_lines_as_str_does(zede, text):
    expected = " ".join(text.splitlines()).strip()
    got = zede.get_win_list_string(text.encode("utf-8"))
    assert got == expected and type(got) is str


@pytest.mark.parametrize("output", [b"\xff", b",Note\xc3", b"\xed\xa0\x80", b"ok\xe7\xaa"])
def test_get_win_list_string_is_strict_utf8(zede, output):
    with pytest.raises(UnicodeDecodeError) as caught:
        zede.get_win_list_string(output)
    with pytest.raises(UnicodeDecodeError) as expected:
        output.decode("utf-8")
    assert str(caught.value) == str(expected.value)


@pytest.mark.parametrize("value", ["already text", None, 5, [b"a"], memoryview(b"a")], ids=repr)
def test_get_win_list_string_needs_bytes(zede, value):
    with pytest.raises(AttributeError) as caught:
        zede.get_win_list_string(value)
    with pytest.raises(AttributeError) as expected:
        value.decode
    assert str(caught.value) == str(expected.value)


class FakeNit:
    """The host's script runner: files by path, and a run that prints the
    visible titled windows as the window-list script would."""

    def __init__(self, journal, titles=(), status=0, error_text="", run_error=None, result_size=3,
                 encoding="utf-8"):
        self.journal = journal
        self.titles = list(titles)  # (title, visible) in WinList order
        self.status = status
        self.error_text = error_text
        self.run_error = run_error
        self.result_size = result_size
        self.encoding = encoding  # of the script's console output
        self.files = {}
        self.made = 0

    def gen_au3_file(self, text):
        self.journal.append(("nit", "gen_au3_file", text))
        self.made += 1
        path = "C:\\Users\\robot\\AppData\\Local\\Temp\\tmp%04d.au3" % self.made
        self.files[path] = text
        return path

    def run_autoit(self, path):
        self.journal.append(("nit", "run_autoit", path))
        if self.run_error is not None:
            raise self.run_error
        if path not in self.files:
            raise FileNotFoundError(path)
        out = "".join("," + title for title, visible in self.titles if title and visible)
        result = (self.status, self.error_text, out.encode(self.encoding))
        return (result + ("extra",) * 3)[:self.result_size]

    def cleanup(self, path):
        self.journal.append(("nit", "cleanup", path))
        del self.files[path]


@pytest.fixture
def nit(zede, journal, logger, monkeypatch):
    nit = FakeNit(journal)
    monkeypatch.setattr(zede, "nit", nit)
    return nit


def test_do_win_list_runs_the_script_and_removes_it(zede, nit, journal):
    nit.titles = [("Notepad", True), ("", True), ("hidden", False), ("Calc, sci", True)]
    assert zede.do_win_list() == ",Notepad,Calc, sci"
    path = "C:\\Users\\robot\\AppData\\Local\\Temp\\tmp0001.au3"
    assert journal == [
        ("log", "debug", "win_title_list"),
        ("nit", "gen_au3_file", SCRIPT),
        ("nit", "run_autoit", path),
        ("nit", "cleanup", path),
    ]
    assert nit.files == {}


@pytest.mark.parametrize("titles, expected", [
    ([], ""),
    ([("hidden", False), ("", True)], ""),
    ([("A", True), ("B", True)], ",A,B"),
    ([("Note\r\npad", True)], ",Note pad"),
])
def test_do_win_list_result(zede, nit, titles, expected):
    nit.titles = titles
    assert zede.do_win_list() == expected


class Unexamined:
    """A status or error text that fails if the module looks at it at all."""

    def __bool__(self):
        raise AssertionError("examined")

    def __eq__(self, other):
        raise AssertionError("examined")

    __hash__ = None

    def __str__(self):
        raise AssertionError("examined")


def test_do_win_list_ignores_status_and_error_text(zede, nit):
    nit.titles = [("A", True)]
    nit.status, nit.error_text = Unexamined(), Unexamined()
    assert zede.do_win_list() == ",A"


def test_do_win_list_without_cleanup_when_the_run_fails(zede, nit, journal):
    nit.run_error = OSError("AutoIt3.exe not found")
    with pytest.raises(OSError) as caught:
        zede.do_win_list()
    assert caught.value is nit.run_error
    assert [entry[1] for entry in journal] == ["debug", "gen_au3_file", "run_autoit"]
    assert len(nit.files) == 1  # the script file outlives the failed call


@pytest.mark.parametrize("size", [0, 2, 4])
def test_do_win_list_needs_exactly_three_items(zede, nit, journal, size):
    nit.result_size = size
    with pytest.raises(ValueError):
        zede.do_win_list()
    assert [entry[1] for entry in journal] == ["debug", "gen_au3_file", "run_autoit"]


def test_do_win_list_fails_on_output_that_is_not_utf8(zede, nit, journal):
    nit.titles, nit.encoding = [("Café", True)], "cp1252"
    with pytest.raises(UnicodeDecodeError):
        zede.do_win_list()
    assert journal[-1][:2] == ("nit", "cleanup")  # removed before the output is read


def test_do_win_list_looks_up_its_helpers_at_call_time(zede, nit, journal, monkeypatch):
    nit.titles = [("A", True)]
    seen = []
    monkeypatch.setattr(zede, "pack_au3_data", lambda: "ConsoleWrite('x')")
    monkeypatch.setattr(zede, "get_win_list_string", lambda output: seen.append(output) or 42)
    assert zede.do_win_list() == "42"  # the text form of what the splitter gave
    assert seen == [b",A"]
    assert journal[1] == ("nit", "gen_au3_file", "ConsoleWrite('x')")


# --------------------------------------------------------------------------
# The foreground window report

READY_FORE = ("log", "debug", "ready to execute[get_fore_window]")
END_FORE = ("log", "echo_msg", "end execute[get_fore_window]")

TOPMOST = dict(style=WS_VISIBLE, ex_style=WS_EX_TOPMOST)


def style_reads(hwnd):
    return [("win32con", "GWL_EXSTYLE"), ("win32gui", "GetWindowLong", hwnd, GWL_EXSTYLE),
            ("win32con", "GWL_STYLE"), ("win32gui", "GetWindowLong", hwnd, GWL_STYLE)]


def next_below(hwnd):
    return [("win32con", "GW_HWNDNEXT"), ("user32", "GetWindow", hwnd, GW_HWNDNEXT)]


def test_get_fore_window_walk_journal(zede, screen, journal):
    screen.add(Window(0x101, "Taskbar", pid=100, **TOPMOST), "explorer.exe")
    screen.add(Window(0x102, "Player", pid=200, style=WS_VISIBLE | WS_MINIMIZE, ex_style=WS_EX_TOPMOST),
               "player.exe")
    screen.add(Window(0x103, "Sticky", pid=300, **TOPMOST), "sticky.exe")
    screen.add(Window(0x104, "Clock", pid=400, **TOPMOST), "clock.exe")
    screen.foreground = 0x104

    result = zede.get_fore_window()

    assert type(result) is list
    assert result == ["Sticky", "sticky.exe", 300]
    tests = [("win32gui", "IsWindow"), ("win32gui", "IsWindowEnabled"), ("win32gui", "IsWindowVisible")]
    assert journal == (
        [READY_FORE, ("user32", "GetTopWindow", None)]
        + style_reads(0x101) + [t + (0x101,) for t in tests]
        + [("win32con", "WS_MINIMIZE"), ("win32con", "WS_EX_TOPMOST"),
           ("win32process", "GetWindowThreadProcessId", 0x101)] + process_lookup(100)
        + next_below(0x101)
        + style_reads(0x102) + [t + (0x102,) for t in tests]
        + [("win32con", "WS_MINIMIZE")]
        + next_below(0x102)
        + style_reads(0x103) + [t + (0x103,) for t in tests]
        + [("win32con", "WS_MINIMIZE"), ("win32con", "WS_EX_TOPMOST"),
           ("win32process", "GetWindowThreadProcessId", 0x103)] + process_lookup(300)
        + [("win32gui", "GetWindowText", 0x103), END_FORE]
    )


# Each window fails one of the five tests; the tests after it are not made.
@pytest.mark.parametrize("window, tests_made", [
    (Window(0x201, pid=5, is_window=False, **TOPMOST), ["IsWindow"]),
    (Window(0x201, pid=5, enabled=False, **TOPMOST), ["IsWindow", "IsWindowEnabled"]),
    (Window(0x201, pid=5, visible=False, **TOPMOST), ["IsWindow", "IsWindowEnabled", "IsWindowVisible"]),
    (Window(0x201, pid=5, style=WS_VISIBLE | WS_MINIMIZE, ex_style=WS_EX_TOPMOST),
     ["IsWindow", "IsWindowEnabled", "IsWindowVisible", "WS_MINIMIZE"]),
    (Window(0x201, pid=5, style=WS_VISIBLE, ex_style=0),
     ["IsWindow", "IsWindowEnabled", "IsWindowVisible", "WS_MINIMIZE", "WS_EX_TOPMOST"]),
    (Window(0x201, pid=5, style=WS_VISIBLE | WS_MAXIMIZE, ex_style=~WS_EX_TOPMOST),
     ["IsWindow", "IsWindowEnabled", "IsWindowVisible", "WS_MINIMIZE", "WS_EX_TOPMOST"]),
], ids=["not-a-window", "disabled", "hidden", "minimised", "not-topmost", "other-ex-bits"])
def test_get_fore_window_passes_over_a_window_that_is_no_candidate(zede, screen, journal, window, tests_made):
    screen.add(window, "tool.exe")
    screen.add(Window(0x202, "Pinned", pid=6, **TOPMOST), "pinned.exe")

    assert zede.get_fore_window() == ["Pinned", "pinned.exe", 6]

    first = journal[2:journal.index(("user32", "GetWindow", 0x201, GW_HWNDNEXT)) + 1]
    assert first[:4] == style_reads(0x201)
    assert [entry[1] for entry in first[4:-2]] == tests_made
    assert first[-2:] == next_below(0x201)
    assert ("psutil", "Process", ("pid", 5)) not in journal


@pytest.mark.parametrize("name", ["Explorer.EXE", "EXPLORER.EXE", "explorer.exe ", "explorer", "xplorer.exe"])
def test_get_fore_window_the_shell_is_only_explorer_exe_exactly(zede, screen, journal, name):
    screen.add(Window(0x301, "Shell-like", pid=30, **TOPMOST), name)
    screen.add(Window(0x302, "Below", pid=31, **TOPMOST), "below.exe")
    assert zede.get_fore_window() == ["Shell-like", name, 30]
    assert ("user32", "GetWindow", 0x301, GW_HWNDNEXT) not in journal


def test_get_fore_window_topmost_qualifying_window_wins(zede, screen, journal):
    screen.add(Window(0x401, "Tray", pid=1, **TOPMOST), "explorer.exe")
    screen.add(Window(0x402, "Upper", pid=2, **TOPMOST), "upper.exe")
    screen.add(Window(0x403, "Lower", pid=3, **TOPMOST), "lower.exe")
    screen.add(Window(0x404, "Editor", pid=4, style=WS_VISIBLE | WS_MAXIMIZE), "editor.exe")
    screen.foreground = 0x404  # the focus is elsewhere: the always-on-top window still wins
    assert zede.get_fore_window() == ["Upper", "upper.exe", 2]
    assert calls_of(journal, "psutil") == process_lookup(1) + process_lookup(2)
    assert ("win32gui", "GetForegroundWindow") not in journal


def foreground_path(hwnd, pid):
    return ([("win32gui", "GetForegroundWindow"), ("win32gui", "GetWindowText", hwnd),
             ("win32process", "GetWindowThreadProcessId", hwnd)] + process_lookup(pid) + [END_FORE])


def test_get_fore_window_reports_the_foreground_when_only_the_shell_is_on_top(zede, screen, journal):
    screen.add(Window(0x501, "Start", pid=10, **TOPMOST), "explorer.exe")
    screen.add(Window(0x502, "", pid=10, **TOPMOST), "explorer.exe")
    screen.add(Window(0x503, "Report.docx", pid=20, style=WS_VISIBLE | WS_MAXIMIZE), "winword.exe")
    screen.foreground = 0x503

    assert zede.get_fore_window() == ["Report.docx", "winword.exe", 20]
    assert journal[-8:] == next_below(0x503) + foreground_path(0x503, 20)
    assert calls_of(journal, "psutil") == process_lookup(10) * 2 + process_lookup(20)


def test_get_fore_window_reports_an_empty_foreground_title(zede, screen):
    screen.add(Window(0x601, "", pid=11, **TOPMOST), "explorer.exe")
    screen.foreground = 0x601
    assert zede.get_fore_window() == ["", "explorer.exe", 11]


# The same foreground window behind three desktops: one whose only always-on-top
# window belongs to the shell, one without any candidate, and an empty Z order.
FOREGROUND_CASES = {
    "shell-only": [Window(0x701, "Taskbar", pid=70, **TOPMOST)],
    "no-candidate": [Window(0x701, "Taskbar", pid=70, style=WS_VISIBLE | WS_MINIMIZE, ex_style=WS_EX_TOPMOST),
                     Window(0x703, "Menu", pid=72, style=WS_VISIBLE, ex_style=WS_EX_TOPMOST, enabled=False)],
    "empty": [],
}


def test_get_fore_window_without_any_candidate_reports_the_foreground(zede, journal, logger, screen):
    outcomes = {}
    for case, windows in FOREGROUND_CASES.items():
        screen.z_order = []
        screen.processes = {70: "explorer.exe", 72: "explorer.exe", 71: "notepad.exe"}
        for window in windows:
            screen.add(window)
        notepad = Window(0x702, "", pid=71, style=WS_VISIBLE | WS_MAXIMIZE)
        if case != "empty":
            screen.add(notepad)
        screen.foreground = 0x702
        screen.known = [notepad] if case == "empty" else []  # outside the Z order, still a window
        del journal[:]
        del logger.lines[:]
        report = zede.get_fore_window()
        outcomes[case] = report, journal[journal.index(("win32gui", "GetForegroundWindow")):], logger.lines[:]

    expected = (["", "notepad.exe", 71], foreground_path(0x702, 71),
                [("debug", "ready to execute[get_fore_window]"), ("echo_msg", "end execute[get_fore_window]")])
    assert outcomes == {case: expected for case in FOREGROUND_CASES}


def window_closed_during_the_walk(screen):
    screen.add(Window(0x801, "Tray", pid=80, **TOPMOST), "explorer.exe")
    screen.add(Window(0x802, "Toast", pid=81, lives=1, **TOPMOST), "toast.exe")


def process_gone_for_a_candidate(screen):
    screen.add(Window(0x801, "Overlay", pid=82, **TOPMOST))


def name_refused_on_the_foreground_path(screen):
    screen.add(Window(0x801, "Tray", pid=80, **TOPMOST), "explorer.exe")
    screen.add(Window(0x803, "Service", pid=4, style=WS_VISIBLE), "System")
    screen.foreground = 0x803
    screen.refused.add(4)


@pytest.mark.parametrize("fault", [window_closed_during_the_walk, process_gone_for_a_candidate,
                                   name_refused_on_the_foreground_path])
def test_get_fore_window_error_is_reraised_after_the_closing_line(zede, screen, logger, journal, fault):
    fault(screen)
    with pytest.raises(Exception) as caught:
        zede.get_fore_window()
    assert caught.value is screen.raised[-1]
    assert journal[-1] == END_FORE
    assert logger.lines == [("debug", "ready to execute[get_fore_window]"),
                            ("echo_msg", "end execute[get_fore_window]")]


class FailingLogger:
    def __init__(self, journal):
        self.journal = journal
        self.error = RuntimeError("log file is locked")

    def debug(self, text):
        self.journal.append(("log", "debug", text))
        raise self.error

    def echo_msg(self, text):
        self.journal.append(("log", "echo_msg", text))


@pytest.mark.parametrize("name", ["get_fore_window", "get_all_window"])
def test_a_failing_opening_line_ends_the_call(zede, screen, journal, monkeypatch, name):
    screen.add(Window(0x901, "Editor", pid=9, style=WS_VISIBLE | WS_MAXIMIZE, ex_style=WS_EX_TOPMOST),
               "editor.exe")
    failing = FailingLogger(journal)
    monkeypatch.setattr(zede, "__logger", failing)
    with pytest.raises(RuntimeError) as caught:
        getattr(zede, name)()
    assert caught.value is failing.error
    assert journal == [("log", "debug", "ready to execute[%s]" % name)]


# --------------------------------------------------------------------------
# The top-level window enumeration

READY_ALL = ("log", "debug", "ready to execute[get_all_window]")
END_ALL = ("log", "echo_msg", "end execute[get_all_window]")


# style: the win32con bits read by the visitor, in order, and whether it is listed
@pytest.mark.parametrize("style, bits_read, listed", [
    (WS_MAXIMIZE | WS_THICKFRAME, ["WS_VISIBLE"], False),
    (0, ["WS_VISIBLE"], False),
    (WS_VISIBLE, ["WS_VISIBLE", "WS_MINIMIZE", "WS_MAXIMIZE", "WS_THICKFRAME"], False),
    (WS_VISIBLE | WS_MINIMIZE, ["WS_VISIBLE", "WS_MINIMIZE"], True),
    (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_THICKFRAME, ["WS_VISIBLE", "WS_MINIMIZE"], True),
    (WS_VISIBLE | WS_MAXIMIZE, ["WS_VISIBLE", "WS_MINIMIZE", "WS_MAXIMIZE"], True),
    (WS_VISIBLE | WS_THICKFRAME, ["WS_VISIBLE", "WS_MINIMIZE", "WS_MAXIMIZE", "WS_THICKFRAME"], True),
    (WS_POPUP | WS_VISIBLE | WS_MAXIMIZE, ["WS_VISIBLE", "WS_MINIMIZE", "WS_MAXIMIZE"], True),
    (WS_POPUP | WS_VISIBLE, ["WS_VISIBLE", "WS_MINIMIZE", "WS_MAXIMIZE", "WS_THICKFRAME"], False),
], ids=["hidden-maximised", "no-bits", "fixed-dialog", "minimised", "minimised-all-bits", "maximised",
        "sizing-border", "popup-maximised", "popup"])
def test_get_all_window_style_test(zede, screen, journal, style, bits_read, listed):
    screen.add(Window(0xA01, "Window", pid=12, style=style), "app.exe")

    result = zede.get_all_window()

    assert result == ([["Window", "app.exe", 12]] if listed else [])
    visit = journal[journal.index(("win32gui", "EnumWindows", 0)) + 1:]
    assert visit[:2] == [("win32con", "GWL_STYLE"), ("win32gui", "GetWindowLong", 0xA01, GWL_STYLE)]
    assert [entry[1] for entry in visit[2:2 + len(bits_read)]] == bits_read
    rest = visit[2 + len(bits_read):]
    if listed:
        assert rest == ([("win32gui", "GetWindowText", 0xA01), ("win32process", "GetWindowThreadProcessId", 0xA01)]
                        + process_lookup(12) + [END_ALL])
    else:
        assert rest == [END_ALL]  # no title read, no process looked up
    assert zede.win32gui.visitor_results == [None]  # None for every window: the enumeration goes on


def test_get_all_window_lists_in_enumeration_order(zede, screen, journal, logger):
    big = WS_VISIBLE | WS_MAXIMIZE
    screen.add(Window(0xB01, "Inbox", pid=21, style=big), "mail.exe")
    screen.add(Window(0xB02, "", pid=22, style=big), "ghost.exe")
    screen.add(Window(0xB03, "hidden", pid=23, style=WS_MAXIMIZE), "hidden.exe")
    screen.add(Window(0xB04, "Untitled", pid=24, style=WS_VISIBLE | WS_THICKFRAME), "notepad.exe")
    screen.add(Window(0xB05, "Untitled", pid=25, style=WS_VISIBLE | WS_MINIMIZE), "notepad.exe")
    screen.add(Window(0xB06, "Program Manager", pid=26, style=big), "explorer.exe")
    screen.enum_order = [0xB06, 0xB05, 0xB04, 0xB03, 0xB02, 0xB01]

    result = zede.get_all_window()

    assert result == [["Program Manager", "explorer.exe", 26], ["Untitled", "notepad.exe", 25],
                      ["Untitled", "notepad.exe", 24], ["Inbox", "mail.exe", 21]]
    assert all(type(report) is list for report in result)
    assert [entry[2] for entry in journal if entry[1] == "GetWindowText"] == [0xB06, 0xB05, 0xB04, 0xB02, 0xB01]
    assert calls_of(journal, "psutil", "win32process")[::3] == [
        ("win32process", "GetWindowThreadProcessId", hwnd) for hwnd in (0xB06, 0xB05, 0xB04, 0xB01)]
    assert calls_of(journal, "psutil") == (process_lookup(26) + process_lookup(25) + process_lookup(24)
                                           + process_lookup(21))
    # the enumeration is over before the first process is looked up
    last_visit = max(i for i, entry in enumerate(journal) if entry[0] == "win32con")
    assert last_visit < journal.index(("win32process", "GetWindowThreadProcessId", 0xB06))
    assert logger.lines == [("debug", "ready to execute[get_all_window]"), ("echo_msg", "end execute[get_all_window]")]


def test_get_all_window_handle_delivered_twice(zede, screen):
    big = WS_VISIBLE | WS_MAXIMIZE
    screen.add(Window(0xC01, ["Draft", "Saved"], pid=31, style=big), "writer.exe")
    screen.add(Window(0xC02, "Calc", pid=32, style=big), "calc.exe")
    screen.enum_order = [0xC01, 0xC02, 0xC01]
    assert zede.get_all_window() == [["Saved", "writer.exe", 31], ["Calc", "calc.exe", 32]]


def test_get_all_window_empty_desktop(zede, screen, journal):
    assert zede.get_all_window() == []
    assert journal == [READY_ALL, ("win32gui", "EnumWindows", 0), END_ALL]


@pytest.mark.parametrize("call_visitor", [
    lambda visitor, hwnd, extra: visitor(hwnd, extra),
    lambda visitor, hwnd, extra: visitor(hwnd=hwnd, mouse=extra),
    lambda visitor, hwnd, extra: visitor(mouse=extra, hwnd=hwnd),
    lambda visitor, hwnd, extra: visitor(hwnd, mouse=extra),
], ids=["positional", "keywords", "keywords-reversed", "mixed"])
def test_get_all_window_visitor_arguments(zede, screen, monkeypatch, call_visitor):
    screen.add(Window(0xD01, "Sheet", pid=41, style=WS_VISIBLE | WS_MAXIMIZE), "calc.exe")
    screen.add(Window(0xD02, "Tip", pid=42, style=WS_VISIBLE), "tip.exe")
    gui = FakeWin32gui(screen, call_visitor=call_visitor)
    monkeypatch.setattr(zede, "win32gui", gui)
    assert zede.get_all_window() == [["Sheet", "calc.exe", 41]]
    assert gui.visitor_results == [None, None]


@pytest.mark.parametrize("swallow", [False, True], ids=["raising-enumeration", "swallowing-enumeration"])
@pytest.mark.parametrize("lives", [0, 1], ids=["style-read-fails", "title-read-fails"])
def test_get_all_window_error_inside_the_visitor(zede, screen, journal, logger, monkeypatch, swallow, lives):
    big = WS_VISIBLE | WS_MAXIMIZE
    screen.add(Window(0xE01, "First", pid=51, style=big), "one.exe")
    screen.add(Window(0xE02, "Closing", pid=52, style=big, lives=lives), "two.exe")
    screen.add(Window(0xE03, "Third", pid=53, style=big), "three.exe")
    monkeypatch.setattr(zede, "win32gui", FakeWin32gui(screen, swallow=swallow))

    with pytest.raises(WinError) as caught:
        zede.get_all_window()

    assert caught.value is screen.raised[-1]
    assert journal[-1] == END_ALL
    assert ("win32gui", "GetWindowLong", 0xE03, GWL_STYLE) not in journal  # the enumeration ended
    assert calls_of(journal, "psutil", "win32process") == []  # no partial list
    assert logger.lines == [("debug", "ready to execute[get_all_window]"), ("echo_msg", "end execute[get_all_window]")]


class ThreeIds(FakeWin32process):
    def GetWindowThreadProcessId(self, hwnd):
        return FakeWin32process.GetWindowThreadProcessId(self, hwnd) + (0,)


class DeniedEnumeration(FakeWin32gui):
    def EnumWindows(self, visitor, extra):
        self.journal.append(("win32gui", "EnumWindows", extra))
        return self.screen.fail(WinError(5, "Access is denied."))


def exited_process(screen):
    screen.add(Window(0xF02, "Exited", pid=62, style=WS_VISIBLE | WS_MAXIMIZE))
    return FakeWin32gui(screen), FakeWin32process(screen)


def three_ids(screen):
    return FakeWin32gui(screen), ThreeIds(screen)


def denied_enumeration(screen):
    return DeniedEnumeration(screen), FakeWin32process(screen)


@pytest.mark.parametrize("fault, error", [(exited_process, NoSuchProcess), (three_ids, ValueError),
                                          (denied_enumeration, WinError)])
def test_get_all_window_error_fails_the_whole_call(zede, screen, journal, logger, monkeypatch, fault, error):
    screen.add(Window(0xF01, "Fine", pid=61, style=WS_VISIBLE | WS_MAXIMIZE), "fine.exe")
    gui, process = fault(screen)
    monkeypatch.setattr(zede, "win32gui", gui)
    monkeypatch.setattr(zede, "win32process", process)

    with pytest.raises(error) as caught:
        zede.get_all_window()

    if screen.raised:
        assert caught.value is screen.raised[-1]
    assert journal[-1] == END_ALL
    assert logger.lines == [("debug", "ready to execute[get_all_window]"), ("echo_msg", "end execute[get_all_window]")]


# --------------------------------------------------------------------------
# Closing processes

class FakeAutoIt:
    """AU3_ProcessExists / AU3_ProcessClose over a table of running processes."""

    def __init__(self, journal, processes):
        self.journal = journal
        self.processes = list(processes)  # (name, pid, what a close of it answers)
        self.calls = 0

    def _count(self):
        self.calls += 1
        if self.calls > 50:
            raise AssertionError("the close loop does not end")

    def exists(self, name):
        self._count()
        return next((pid for n, pid, _ in self.processes if n == name), 0)

    def close(self, name):
        self._count()
        for index, (n, pid, answer) in enumerate(self.processes):
            if n == name:
                if answer == 1:
                    del self.processes[index]
                return answer
        return 0

    def library(self):
        return FakeLibrary(self.journal, "dll", AU3_ProcessExists=self.exists, AU3_ProcessClose=self.close)


def exists(name):
    return ("dll", "AU3_ProcessExists", name)


def close(name):
    return ("dll", "AU3_ProcessClose", name)


@pytest.mark.parametrize("processes, calls", [
    ([("calc.exe", 300, 1)], [exists("notepad.exe")]),
    ([("notepad.exe", 301, 1), ("calc.exe", 302, 1), ("notepad.exe", 303, 1)],
     [exists("notepad.exe"), close("notepad.exe")] * 2 + [exists("notepad.exe")]),
    ([("notepad.exe", 304, 0), ("notepad.exe", 305, 1)], [exists("notepad.exe"), close("notepad.exe")]),
    ([("notepad.exe", 306, 2)], [exists("notepad.exe"), close("notepad.exe")]),
    ([("notepad.exe", 307, -1)], [exists("notepad.exe"), close("notepad.exe")]),
    ([("notepad.exe", 308, 1), ("notepad.exe", 309, 0)], [exists("notepad.exe"), close("notepad.exe")] * 2),
], ids=["none", "two-closable", "close-fails", "close-answers-2", "close-answers-minus-1", "second-fails"])
def test_do_process_close(zede, journal, logger, monkeypatch, processes, calls):
    autoit = FakeAutoIt(journal, processes)
    monkeypatch.setattr(zede, "dll", autoit.library())
    assert zede.do_process_close(pcocess="notepad.exe") is None
    assert journal == [("log", "debug", "Ready to close the application")] + calls


def test_do_process_close_passes_pcocess_unchanged(zede, journal, logger, monkeypatch):
    autoit = FakeAutoIt(journal, [("notepad.exe", 310, 1)])
    monkeypatch.setattr(zede, "dll", autoit.library())
    assert zede.do_process_close() is None
    assert journal == [("log", "debug", "Ready to close the application"), exists(None)]
    del journal[:]
    assert zede.do_process_close("notepad.exe") is None
    assert journal[1:] == [exists("notepad.exe"), close("notepad.exe"), exists("notepad.exe")]


def test_do_process_close_error_is_reraised(zede, journal, logger, monkeypatch):
    error = OSError("exception: access violation reading 0x00000000")
    monkeypatch.setattr(zede, "dll", FakeLibrary(journal, "dll", AU3_ProcessExists=[1], AU3_ProcessClose=error))
    with pytest.raises(OSError) as caught:
        zede.do_process_close("notepad.exe")
    assert caught.value is error
    assert logger.lines == [("debug", "Ready to close the application")]
