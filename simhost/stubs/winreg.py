"""Read access to the registry of the simulated host.

Under HKEY_CURRENT_USER the keys "Control Panel", "Control Panel\\Desktop"
and "Control Panel\\Desktop\\WindowMetrics" exist; only the last holds
values, which come from the shared desktop state.  Key names ignore case.
"""
import _simdesk

HKEY_CLASSES_ROOT = 0x80000000
HKEY_CURRENT_USER = 0x80000001
HKEY_LOCAL_MACHINE = 0x80000002
HKEY_USERS = 0x80000003
HKEY_PERFORMANCE_DATA = 0x80000004
HKEY_CURRENT_CONFIG = 0x80000005
HKEY_DYN_DATA = 0x80000006

KEY_QUERY_VALUE = 0x0001
KEY_SET_VALUE = 0x0002
KEY_CREATE_SUB_KEY = 0x0004
KEY_ENUMERATE_SUB_KEYS = 0x0008
KEY_NOTIFY = 0x0010
KEY_CREATE_LINK = 0x0020
KEY_WOW64_64KEY = 0x0100
KEY_WOW64_32KEY = 0x0200
KEY_READ = 0x20019
KEY_WRITE = 0x20006
KEY_EXECUTE = KEY_READ
KEY_ALL_ACCESS = 0xF003F

REG_NONE = 0
REG_SZ = 1
REG_EXPAND_SZ = 2
REG_BINARY = 3
REG_DWORD = 4
REG_DWORD_LITTLE_ENDIAN = 4
REG_DWORD_BIG_ENDIAN = 5
REG_LINK = 6
REG_MULTI_SZ = 7
REG_RESOURCE_LIST = 8
REG_FULL_RESOURCE_DESCRIPTOR = 9
REG_RESOURCE_REQUIREMENTS_LIST = 10
REG_QWORD = 11
REG_QWORD_LITTLE_ENDIAN = 11

error = OSError

_METRICS = ("control panel", "desktop", "windowmetrics")
_ROOTS = (HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
          HKEY_PERFORMANCE_DATA, HKEY_CURRENT_CONFIG, HKEY_DYN_DATA)


class _WinOSError(OSError):
    def __str__(self):
        return "[WinError %d] %s" % (self.winerror, self.strerror)


class _WinFileNotFoundError(FileNotFoundError):
    def __str__(self):
        return "[WinError %d] %s" % (self.winerror, self.strerror)


def _win_error(cls, errno, winerror, strerror):
    e = cls(errno, strerror)
    e.winerror = winerror
    return e


def _not_found():
    return _win_error(_WinFileNotFoundError, 2, 2, "The system cannot find the file specified")


def _no_more_data():
    return _win_error(_WinOSError, 22, 259, "No more data is available")


def _invalid_handle():
    return _win_error(_WinOSError, 9, 6, "The handle is invalid")


class HKEYType(object):
    """An open key: root handle and path (tuple of lower-case names)."""

    def __init__(self, root, path):
        self._root = root
        self._path = path
        self.handle = id(self) & 0x7FFFFFFF

    def _check(self):
        if not self.handle:
            raise _invalid_handle()

    def Close(self):
        self.handle = 0

    def Detach(self):
        handle, self.handle = self.handle, 0
        return handle

    def __int__(self):
        return self.handle

    def __bool__(self):
        return bool(self.handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.Close()
        return False

    def __repr__(self):
        return "<PyHKEY at %#x (%#x)>" % (id(self), self.handle)


PyHKEY = HKEYType


def _split(sub_key):
    return tuple(part.lower() for part in (sub_key or "").split("\\") if part)


def _resolve(key):
    if isinstance(key, HKEYType):
        key._check()
        return key._root, key._path
    if key in _ROOTS:
        return key, ()
    raise _invalid_handle()


def _exists(root, path):
    # Every hive's root exists, as on Windows (the standard library's
    # mimetypes opens HKEY_CLASSES_ROOT itself); below them only our key.
    return path == () or (root == HKEY_CURRENT_USER and path == _METRICS[:len(path)])


def OpenKey(key, sub_key, reserved=0, access=KEY_READ):
    root, base = _resolve(key)
    path = base + _split(sub_key)
    if not _exists(root, path):
        raise _not_found()
    return HKEYType(root, path)


OpenKeyEx = OpenKey


def CloseKey(hkey):
    if isinstance(hkey, HKEYType):
        hkey.Close()


def _values(key):
    root, path = _resolve(key)
    if (root, path) != (HKEY_CURRENT_USER, _METRICS):
        return []
    return _simdesk.registry_values(_simdesk.default_desk())


def EnumValue(key, index):
    """(name, data, type) of the value at index; OSError 259 past the end."""
    values = _values(key)
    if not 0 <= index < len(values):
        raise _no_more_data()
    return values[index]


def QueryValueEx(key, value_name):
    wanted = (value_name or "").lower()
    for name, data, kind in _values(key):
        if name.lower() == wanted:
            return data, kind
    raise _not_found()


def EnumKey(key, index):
    root, path = _resolve(key)
    if root == HKEY_CURRENT_USER and len(path) < len(_METRICS) and index == 0:
        return ("Control Panel", "Desktop", "WindowMetrics")[len(path)]
    raise _no_more_data()
