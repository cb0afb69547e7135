"""user32 under both names the robot loads it by: Z-order walk and locking."""
import ctypes

import pytest

from ._plugins import load

GW_HWNDFIRST, GW_HWNDLAST, GW_HWNDNEXT, GW_HWNDPREV = 0, 1, 2, 3
NAMES = ["user32.dll", "C:\\Windows\\System32\\user32.dll"]


@pytest.mark.parametrize("name", NAMES)
def test_z_order_walk(desktop, name):
    user32 = ctypes.cdll.LoadLibrary(name)
    assert user32.GetTopWindow(None) == 0                   # empty desktop
    plain = desktop.open_window("plain")
    pinned = desktop.open_window("pinned", topmost=True)
    newer = desktop.open_window("newer")
    expected = [pinned, newer, plain]

    walk, hwnd = [], user32.GetTopWindow(None)
    while hwnd:
        walk.append(hwnd)
        hwnd = user32.GetWindow(hwnd, GW_HWNDNEXT)
    assert walk == expected == [w.handle for w in desktop.windows()]

    back, hwnd = [], user32.GetWindow(plain, GW_HWNDLAST)
    while hwnd:
        back.append(hwnd)
        hwnd = user32.GetWindow(hwnd, GW_HWNDPREV)
    assert back == expected[::-1]
    assert user32.GetWindow(plain, GW_HWNDFIRST) == pinned
    assert user32.GetTopWindow(pinned) == 0                 # no child windows
    assert user32.GetWindow(0x7FFF0000, GW_HWNDNEXT) == 0    # no such window


def test_both_names_are_one_library(desktop):
    short, full = (ctypes.cdll.LoadLibrary(n) for n in NAMES)
    desktop.open_window("only")
    assert short.GetTopWindow(None) == full.GetTopWindow(None) != 0


def test_lock_workstation(desktop):
    probe = load("deskguard")
    assert probe.IsScreenLock() == 0
    assert ctypes.cdll.LoadLibrary("user32.dll").LockWorkStation() == 1
    assert probe.IsScreenLock() == 1
    assert desktop.session().lock_count == 1 and desktop.locked
    desktop.unlock()
    assert probe.IsScreenLock() == 0
