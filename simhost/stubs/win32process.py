"""Process functions over the simulated desktop (simulated host)."""
import _simdesk


def GetWindowThreadProcessId(hwnd):
    """(thread id, process id) of the window's owner; (0, 0) for no window."""
    info = _simdesk.window_info(_simdesk.default_desk(), hwnd)
    return (info.tid, info.pid) if info is not None else (0, 0)
