"""ctypes binding of libsimdesk, the simulated desktop shared by all processes.

The library is found in SIMHOST_LIBDIR, else in the robot tree's lib folder
(SIMHOST_ROBOT, default <repo>/build/robot).  The desktop of this process is
the state file named by SIMHOST_STATE.
"""
import ctypes
import os

TEXT_MAX = 512
NAME_MAX = 256
SUB_TEXT_MAX = 1024
SUB_SHORT_MAX = 64
LINE_MAX = 256

REG_SZ = 1
REG_EXPAND_SZ = 2
REG_DWORD = 4
REG_QWORD = 11
STRING_TYPES = (REG_SZ, REG_EXPAND_SZ)


class WindowInfo(ctypes.Structure):
    _fields_ = [("handle", ctypes.c_int32), ("pid", ctypes.c_int32), ("tid", ctypes.c_int32),
                ("style", ctypes.c_uint32), ("exstyle", ctypes.c_uint32),
                ("x", ctypes.c_int32), ("y", ctypes.c_int32),
                ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("title", ctypes.c_char * TEXT_MAX), ("text", ctypes.c_char * TEXT_MAX)]


class ProcessInfo(ctypes.Structure):
    _fields_ = [("pid", ctypes.c_int32), ("alive", ctypes.c_int32), ("start_ticks", ctypes.c_uint64),
                ("name", ctypes.c_char * NAME_MAX)]


class RegValue(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int32), ("reserved", ctypes.c_int32), ("number", ctypes.c_int64),
                ("name", ctypes.c_char * NAME_MAX), ("string", ctypes.c_char * TEXT_MAX)]


class SessionInfo(ctypes.Structure):
    _fields_ = [("locked", ctypes.c_int32), ("lock_count", ctypes.c_int32),
                ("user", ctypes.c_char * NAME_MAX), ("domain", ctypes.c_char * NAME_MAX)]


class SubtitleInfo(ctypes.Structure):
    _fields_ = [("seq", ctypes.c_int64), ("posted_at", ctypes.c_double), ("fontsize", ctypes.c_double),
                ("position", ctypes.c_int32), ("type", ctypes.c_int32),
                ("captext", ctypes.c_char * SUB_TEXT_MAX), ("dtime", ctypes.c_char * SUB_SHORT_MAX),
                ("font", ctypes.c_char * SUB_SHORT_MAX), ("fontcolor", ctypes.c_char * SUB_SHORT_MAX)]


class InputLockInfo(ctypes.Structure):
    _fields_ = [("tip_show", ctypes.c_int32), ("timeout", ctypes.c_int32), ("count", ctypes.c_int32),
                ("reserved", ctypes.c_int32), ("locked_at", ctypes.c_double)]


_P = ctypes.c_void_p
_I = ctypes.c_int
_S = ctypes.c_char_p
_U = ctypes.c_uint32
_SIGNATURES = {
    "sd_create": (_P, [_S]), "sd_open": (_P, [_S]), "sd_close": (None, [_P]),
    "sd_default": (_P, []), "sd_last_error": (_S, []), "sd_reset": (_I, [_P]),
    "sd_window_open": (_I, [_P, _S, _S, _I, _U, _U, _I, _I, _I, _I]),
    "sd_window_get": (_I, [_P, _I, ctypes.POINTER(WindowInfo)]),
    "sd_window_set_text": (_I, [_P, _I, _S, _S]),
    "sd_window_set_style": (_I, [_P, _I, _U, _U]),
    "sd_window_activate": (_I, [_P, _I]), "sd_window_show": (_I, [_P, _I, _I]),
    "sd_window_move": (_I, [_P, _I, _I, _I, _I, _I]), "sd_window_close": (_I, [_P, _I]),
    "sd_foreground": (_I, [_P]), "sd_clear_foreground": (_I, [_P]),
    "sd_zorder": (_I, [_P, ctypes.POINTER(ctypes.c_int32), _I]),
    "sd_window_relative": (_I, [_P, _I, _I]),
    "sd_process_add": (_I, [_P, _I, _S]), "sd_process_count": (_I, [_P]),
    "sd_process_get": (_I, [_P, _I, ctypes.POINTER(ProcessInfo)]),
    "sd_process_find": (_I, [_P, _S]), "sd_process_kill": (_I, [_P, _I]),
    "sd_process_kill_all": (_I, [_P]),
    "sd_reg_set": (_I, [_P, _S, _I, _S, ctypes.c_int64]), "sd_reg_delete": (_I, [_P, _S]),
    "sd_reg_count": (_I, [_P]), "sd_reg_get": (_I, [_P, _I, ctypes.POINTER(RegValue)]),
    "sd_session_set_account": (_I, [_P, _S, _S, _S]),
    "sd_session_get": (_I, [_P, ctypes.POINTER(SessionInfo)]),
    "sd_session_lock": (_I, [_P]), "sd_session_unlock": (_I, [_P]),
    "sd_session_check": (_I, [_P, _S, _S, _S]),
    "sd_subtitle_count": (_I, [_P]), "sd_subtitle_get": (_I, [_P, _I, ctypes.POINTER(SubtitleInfo)]),
    "sd_input_lock_get": (_I, [_P, ctypes.POINTER(InputLockInfo)]),
    "sd_journal": (_I, [_P, _S]), "sd_journal_count": (_I, [_P]),
    "sd_journal_get": (_I, [_P, _I, ctypes.c_char_p, _I]),
}

_lib = None


def robot_dir():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, os.pardir, os.pardir, "build", "robot")
    return os.path.abspath(os.environ.get("SIMHOST_ROBOT") or default)


def library_dir():
    return os.path.abspath(os.environ.get("SIMHOST_LIBDIR") or os.path.join(robot_dir(), "lib"))


def lib():
    """The loaded libsimdesk, with its function signatures set."""
    global _lib
    if _lib is None:
        loaded = ctypes.CDLL(os.path.join(library_dir(), "libsimdesk.so"))
        for name, (restype, argtypes) in _SIGNATURES.items():
            fn = getattr(loaded, name)
            fn.restype = restype
            fn.argtypes = argtypes
        _lib = loaded
    return _lib


def last_error():
    return decode(lib().sd_last_error())


def default_desk():
    """This process's desktop (SIMHOST_STATE); RuntimeError when there is none."""
    d = lib().sd_default()
    if not d:
        raise RuntimeError("no simulated desktop: " + last_error())
    return d


def encode(text):
    return None if text is None else str(text).encode("utf-8", "surrogatepass")


def decode(raw):
    return (raw or b"").decode("utf-8", "replace")


def window_info(desk, handle):
    """The WindowInfo of a window, or None when there is no such window."""
    info = WindowInfo()
    try:
        ok = lib().sd_window_get(desk, int(handle), ctypes.byref(info))
    except (TypeError, ValueError, OverflowError, ctypes.ArgumentError):
        return None
    return info if ok else None


def zorder(desk):
    """Window handles, top of the Z order first."""
    cap = 64
    while True:
        buf = (ctypes.c_int32 * cap)()
        n = lib().sd_zorder(desk, buf, cap)
        if n <= cap:
            return list(buf[:n])
        cap = n


def registry_values(desk):
    """(name, data, type) of each WindowMetrics value, in enumeration order."""
    values = []
    for i in range(lib().sd_reg_count(desk)):
        v = RegValue()
        if lib().sd_reg_get(desk, i, ctypes.byref(v)):
            data = decode(v.string) if v.type in STRING_TYPES else v.number
            values.append((decode(v.name), data, v.type))
    return values
