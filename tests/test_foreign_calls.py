"""Calls of library exports: whatever way a call takes inside the module, its
outcome is the one ctypes gives for the same call of the same export."""

import ctypes
import os
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


@pytest.fixture(scope="session")
def probe_path(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("probe") / "probe.so")
    compiler = os.environ.get("CC", "cc")
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", path,
                    os.path.join(HERE, "native", "probe.c"), "-ldl"], check=True)
    return path


class Loader:
    """windll: hands out the same library object for every path."""

    def __init__(self, library):
        self.library = library

    def LoadLibrary(self, path):
        return self.library


class ClearText:
    """encrypt: the stored form of a password is the password."""

    @staticmethod
    def decrypt(stored):
        return stored


@pytest.fixture
def probe(zede, probe_path, monkeypatch):
    library = ctypes.CDLL(probe_path)
    monkeypatch.setattr(zede, "windll", Loader(library))
    monkeypatch.setattr(zede, "encrypt", ClearText)
    return library


def outcome(call):
    try:
        return "returned", call()
    except Exception as error:  # the class and the text, to compare
        return "raised", type(error), str(error)


class Title(str):
    pass


# unlock_screen(uname, upass, try_times, esc_wait_time, next_wait_time) hands
# all five to do_autologin and returns its answer.
ARGUMENTS = [
    pytest.param(("robot", "pässwörd 😀 中文", 3, 2000, 2000), id="texts beyond ASCII and the BMP"),
    pytest.param((None, "", -1, -2 ** 31, 2 ** 31 - 1), id="None, empty text, the int limits"),
    pytest.param(("", None, 0, 0, 0), id="empty text, None"),
    pytest.param(("robot", "x", 2 ** 31, -2 ** 31 - 1, 2 ** 32 + 5), id="ints past the C int"),
    pytest.param(("robot", "x", 2 ** 64, 0, 0), id="int too long to convert"),
    pytest.param(("robot", "x", True, False, 1), id="bools"),
    pytest.param((Title("robot"), "x", 1, 2, 3), id="a str subclass"),
    pytest.param(("robot", "x", 1.5, 0, 0), id="a float ctypes cannot convert"),
    pytest.param(("rob\0ot", "x", 0, 0, 0), id="a text with a NUL"),
    pytest.param(("\ud800", "x", 0, 0, 0), id="a lone surrogate"),
]


@pytest.mark.parametrize("args", ARGUMENTS)
def test_the_export_gets_what_ctypes_would_hand_it(zede, probe, logger, args):
    assert outcome(lambda: zede.unlock_screen(*args)) == outcome(lambda: probe.do_autologin(*args))


@pytest.mark.parametrize("setting, value", [
    ("restype", ctypes.c_ubyte),
    ("argtypes", (ctypes.c_wchar_p, ctypes.c_wchar_p, ctypes.c_short, ctypes.c_short,
                  ctypes.c_short)),
    ("errcheck", lambda result, function, arguments: (result, arguments)),
])
def test_an_export_with_settings_of_its_own_is_called_through_them(
        zede, probe, logger, setting, value):
    args = ("robot", "pässwörd", 70000, -70000, 3)
    plain = probe.do_autologin(*args)
    assert zede.unlock_screen(*args) == plain  # plain first: a setting made later still counts
    setattr(probe.do_autologin, setting, value)
    expected = probe.do_autologin(*args)
    assert expected != plain  # the setting shows in the answer
    assert zede.unlock_screen(*args) == expected


class ByteLibrary(ctypes.CDLL):
    """Its exports give a byte by default: a setting of their class, not of each export."""
    _func_restype_ = ctypes.c_ubyte


class PythonApiLibrary(ctypes.CDLL):
    """Its exports keep the interpreter's lock through the call."""
    _func_flags_ = ctypes.CDLL._func_flags_ | ctypes._FUNCFLAG_PYTHONAPI


@pytest.mark.parametrize("library_class, shows", [
    (ByteLibrary, lambda library: 0 <= library.do_autologin("robot", "x", 1, 2, 3) < 256),
    (PythonApiLibrary, lambda library: library.IsScreenLock() == 0),
])
def test_an_export_of_a_class_with_settings_of_its_own_is_called_through_them(
        zede, probe_path, logger, monkeypatch, library_class, shows):
    library = library_class(probe_path)
    monkeypatch.setattr(zede, "windll", Loader(library))
    monkeypatch.setattr(zede, "encrypt", ClearText)
    assert shows(library)  # the class's setting shows in the answer
    args = ("robot", "pässwörd", 70000, -70000, 3)
    assert zede.unlock_screen(*args) == library.do_autologin(*args)
    assert zede.is_screen_locked() == library.IsScreenLock()


def test_other_threads_run_while_an_export_runs(zede, probe):
    assert probe.IsScreenLock() == 1  # ctypes lets go of the lock
    assert zede.is_screen_locked() == 1


# A library object makes an export on first use, in ctypes' own __getattr__
# and __getitem__. Each variation below changes one step of that; the module
# must end where plain attribute access ends: the same outcome, the same
# steps seen, the same state of the library afterwards.
CTYPES_GETITEM = ctypes.CDLL.__getitem__


def record_getitem(seen):
    def __getitem__(self, name):
        seen.append(("__getitem__", name))
        return CTYPES_GETITEM(self, name)
    return __getitem__


def record_getattr(seen):
    def __getattr__(self, name):
        seen.append(("__getattr__", name))
        return ctypes.CDLL.__getattr__(self, name)
    return __getattr__


def subclass_getitem(library, seen, monkeypatch):
    library.__class__ = type("Library", (ctypes.CDLL,), {"__getitem__": record_getitem(seen)})


def subclass_getattr(library, seen, monkeypatch):
    library.__class__ = type("Library", (ctypes.CDLL,), {"__getattr__": record_getattr(seen)})


def property_getitem(library, seen, monkeypatch):
    def read(self):
        seen.append("read __getitem__")
        return record_getitem(seen).__get__(self)
    library.__class__ = type("Library", (ctypes.CDLL,), {"__getitem__": property(read)})


def export_property_failing(library, seen, monkeypatch):
    def read(self):
        seen.append("read the export")
        raise AttributeError("not here")
    library.__class__ = type("Library", (ctypes.CDLL,), {"IsScreenLock": property(read)})


def instance_getitem(library, seen, monkeypatch):
    library.__getitem__ = lambda name: (seen.append(("own __getitem__", name)),
                                        ctypes.CDLL.__getitem__(library, name))[1]


def instance_pointer_class(library, seen, monkeypatch):
    class Pointer(library._FuncPtr):
        _flags_ = library._FuncPtr._flags_

        def __init__(self, name_and_library):
            seen.append(("_FuncPtr", name_and_library[0]))
    library._FuncPtr = Pointer


def ctypes_setattr(library, seen, monkeypatch):
    def recording_setattr(obj, name, value):
        seen.append(("setattr", name))
        setattr(obj, name, value)
    monkeypatch.setattr(ctypes, "setattr", recording_setattr, raising=False)


def ctypes_isinstance(library, seen, monkeypatch):
    monkeypatch.setattr(ctypes, "isinstance", lambda value, kind: seen.append("isinstance")
                        or True, raising=False)


def getattr_code(library, seen, monkeypatch):
    # Code run with the globals of ctypes, where `seen` is put for it.
    code = compile("def __getattr__(self, name):\n"
                   "    seen.append(('new code', name))\n"
                   "    raise AttributeError(name)\n", "<new code>", "exec")
    made = {}
    exec(code, made)
    monkeypatch.setattr(ctypes.CDLL.__getattr__, "__code__", made["__getattr__"].__code__)
    monkeypatch.setattr(ctypes, "seen", seen, raising=False)


def class_getitem(library, seen, monkeypatch):
    monkeypatch.setattr(ctypes.CDLL, "__getitem__", record_getitem(seen))


def missing_export(library, seen, monkeypatch):
    library.__class__ = type("Library", (ctypes.CDLL,), {})
    monkeypatch.setattr(library, "_handle", ctypes.CDLL(None)._handle)  # the process alone


VARIATIONS = [None, subclass_getitem, subclass_getattr, property_getitem,
              export_property_failing, instance_getitem,
              instance_pointer_class, ctypes_setattr, ctypes_isinstance, getattr_code,
              class_getitem, missing_export]


@pytest.mark.parametrize("variation", VARIATIONS,
                         ids=["ctypes' own"] + [each.__name__ for each in VARIATIONS[1:]])
def test_an_export_is_made_as_attribute_access_makes_it(zede, probe_path, monkeypatch,
                                                        variation):
    def run(call):
        library = ctypes.CDLL(probe_path)
        seen = []
        with monkeypatch.context() as patch:
            if variation is not None:
                variation(library, seen, patch)
            result = outcome(lambda: call(library))
            again = outcome(lambda: call(library))
        made = vars(library).get("IsScreenLock")
        return result, again, seen, type(made).__name__, getattr(made, "__name__", None)

    def through_zede(library):
        monkeypatch.setattr(zede, "windll", Loader(library))
        return zede.is_screen_locked()

    expected = run(lambda library: library.IsScreenLock())
    assert run(through_zede) == expected
    if variation is None:
        assert expected[3:] == ("_FuncPtr", "IsScreenLock")  # kept on the library, and named
