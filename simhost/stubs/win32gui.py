"""Window functions over the simulated desktop (simulated host)."""
import _simdesk
import win32con
from pywintypes import error

ERROR_INVALID_WINDOW_HANDLE = 1400
ERROR_INVALID_INDEX = 1413


def _signed(value):
    return value - 0x100000000 if value & 0x80000000 else value


def _info(hwnd, funcname):
    info = _simdesk.window_info(_simdesk.default_desk(), hwnd)
    if info is None:
        raise error(ERROR_INVALID_WINDOW_HANDLE, funcname, "Invalid window handle.")
    return info


def GetWindowLong(hwnd, index):
    info = _info(hwnd, "GetWindowLong")
    if index == win32con.GWL_STYLE:
        return _signed(info.style)
    if index == win32con.GWL_EXSTYLE:
        return _signed(info.exstyle)
    raise error(ERROR_INVALID_INDEX, "GetWindowLong", "Invalid index.")


def IsWindow(hwnd):
    return 1 if _simdesk.window_info(_simdesk.default_desk(), hwnd) is not None else 0


def IsWindowEnabled(hwnd):
    info = _simdesk.window_info(_simdesk.default_desk(), hwnd)
    return 1 if info is not None and not info.style & win32con.WS_DISABLED else 0


def IsWindowVisible(hwnd):
    info = _simdesk.window_info(_simdesk.default_desk(), hwnd)
    return 1 if info is not None and info.style & win32con.WS_VISIBLE else 0


def GetForegroundWindow():
    return _simdesk.lib().sd_foreground(_simdesk.default_desk())


def GetWindowText(hwnd):
    info = _simdesk.window_info(_simdesk.default_desk(), hwnd)
    return _simdesk.decode(info.title) if info is not None else ""


def GetWindowRect(hwnd):
    info = _info(hwnd, "GetWindowRect")
    return (info.x, info.y, info.x + info.width, info.y + info.height)


def EnumWindows(callback, extra):
    """Calls callback(hwnd, extra) for each top-level window, top of the Z
    order first.  A result of False (any int 0) stops the enumeration; an
    exception from the callback ends it and propagates."""
    for hwnd in _simdesk.zorder(_simdesk.default_desk()):
        result = callback(hwnd, extra)
        if isinstance(result, int) and not result:
            break
