"""The win32gui, win32process and win32con stand-ins."""
import pytest


@pytest.fixture
def win32(desktop):
    import win32con
    import win32gui
    import win32process
    return win32gui, win32process, win32con


def test_window_queries(desktop, win32):
    win32gui, win32process, win32con = win32
    proc = desktop.start_process("owner.exe")
    h = desktop.open_window("Owned window", process=proc, topmost=True, maximized=True)
    off = desktop.open_window("", visible=False, enabled=False)
    assert win32gui.GetWindowText(h) == "Owned window"
    style = win32gui.GetWindowLong(h, win32con.GWL_STYLE)
    assert style & win32con.WS_MAXIMIZE and style & win32con.WS_VISIBLE
    assert win32gui.GetWindowLong(h, win32con.GWL_EXSTYLE) & win32con.WS_EX_TOPMOST
    assert (win32gui.IsWindow(h), win32gui.IsWindowEnabled(h), win32gui.IsWindowVisible(h)) == (1, 1, 1)
    assert (win32gui.IsWindow(off), win32gui.IsWindowEnabled(off), win32gui.IsWindowVisible(off)) == (1, 0, 0)
    assert win32process.GetWindowThreadProcessId(h) == (proc.pid, proc.pid)
    assert win32gui.GetForegroundWindow() == 0
    desktop.foreground = h
    assert win32gui.GetForegroundWindow() == h


def test_style_is_a_signed_long(desktop, win32):
    win32gui, _, win32con = win32
    h = desktop.open_window("popup", style=win32con.WS_POPUP | win32con.WS_VISIBLE)
    assert win32gui.GetWindowLong(h, win32con.GWL_STYLE) == win32con.WS_POPUP | win32con.WS_VISIBLE < 0


def test_unknown_window(desktop, win32):
    import pywintypes
    win32gui, win32process, win32con = win32
    gone = desktop.open_window("gone")
    desktop.close_window(gone)
    assert (win32gui.IsWindow(gone), win32gui.GetWindowText(gone)) == (0, "")
    assert win32process.GetWindowThreadProcessId(gone) == (0, 0)
    with pytest.raises(pywintypes.error) as err:
        win32gui.GetWindowLong(gone, win32con.GWL_STYLE)
    assert err.value.winerror == 1400 and err.value.funcname == "GetWindowLong"


def test_enum_windows(desktop, win32):
    win32gui = win32[0]
    handles = [desktop.open_window("w%d" % i) for i in range(4)][::-1]   # top first
    seen = []
    win32gui.EnumWindows(lambda hwnd, extra: seen.append((hwnd, extra)), 0)
    assert seen == [(h, 0) for h in handles]

    class Stop(Exception):
        pass

    calls = []

    def failing(hwnd, extra):
        calls.append(hwnd)
        if len(calls) == 2:
            raise Stop(hwnd)

    with pytest.raises(Stop):
        win32gui.EnumWindows(failing, None)
    assert calls == handles[:2]                                       # ended there

    calls = []
    win32gui.EnumWindows(lambda hwnd, extra: calls.append(hwnd) or len(calls) < 3, None)
    assert calls == handles[:3]                                       # False stops it


def test_constants(simhost):
    import win32con
    assert (win32con.GWL_STYLE, win32con.GWL_EXSTYLE, win32con.GW_HWNDNEXT) == (-16, -20, 2)
    assert (win32con.WS_VISIBLE, win32con.WS_MINIMIZE, win32con.WS_MAXIMIZE,
            win32con.WS_THICKFRAME, win32con.WS_EX_TOPMOST) == (0x10000000, 0x20000000, 0x01000000,
                                                                0x40000, 8)
    assert win32con.WS_OVERLAPPEDWINDOW == 0xCF0000 and win32con.HWND_TOPMOST == -1
