"""Loading the module, its function table and its argument rules."""

import inspect

import pytest

from tests.fakes import FakeLibrary
from tests.hostrun import run_on_host

SEVEN_COMMANDS = [
    "do_win_activate", "do_win_is_active", "do_win_maximize", "do_win_minimize",
    "do_win_close", "do_win_kill", "do_win_show",
]

# name: parameters with their defaults, in order (WAIT_FOR: the value at load).
WAIT_FOR = object()
TABLE = [
    ("do_win_activate", [("win_title", ""), ("win_text", ""), ("waitfor", WAIT_FOR)]),
    ("do_win_is_active", [("win_title", ""), ("win_text", ""), ("waitfor", WAIT_FOR)]),
    ("do_win_maximize", [("win_title", ""), ("win_text", None), ("waitfor", WAIT_FOR)]),
    ("do_win_minimize", [("win_title", ""), ("win_text", None), ("waitfor", WAIT_FOR)]),
    ("do_win_close", [("win_title", ""), ("win_text", None), ("waitfor", WAIT_FOR)]),
    ("do_win_kill", [("win_title", ""), ("win_text", None), ("waitfor", WAIT_FOR)]),
    ("pack_au3_data", []),
    ("do_win_list", []),
    ("get_win_list_string", [("msg_string", inspect.Parameter.empty)]),
    ("do_process_close", [("pcocess", None)]),
    ("lock_screen", []),
    ("get_reg_dpi", []),
    ("unlock_screen", [("uname", ""), ("upass", ""), ("try_times", 3), ("esc_wait_time", 2000),
                       ("next_wait_time", 2000)]),
    ("unlock_screen_remote", [("uname", ""), ("domain", ""), ("upass", ""), ("addr", ""),
                              ("port", 3389), ("try_interval", 2), ("waitfor", 60)]),
    ("is_screen_locked", []),
    ("oper_lock", [("tip_show", 1), ("timeout", 0)]),
    ("send_subtitle_json", [("text", None), ("clear", "0"), ("font", "宋体"), ("fontsize", 30),
                            ("fontcolor", "000000"), ("position", 0), ("rpa_type", 0)]),
    ("do_win_show", [("win_title", ""), ("win_text", None), ("waitfor", WAIT_FOR)]),
    ("do_win_istop", [("win_title", ""), ("win_text", None)]),
    ("do_win_move", [("win_title", ""), ("win_text", None), ("pos_x", None), ("pos_y", None),
                     ("waitfor", 5)]),
    ("get_fore_window", []),
    ("get_all_window", []),
]

DOCS = {
    "do_process_close": "\n    关闭进程\n    ",
    "is_screen_locked": "\n    调用dll 判断是否为锁屏状态\n    :return:   0  (int) 未锁屏状态\n"
                        "               1  (int) 锁屏状态\n    ",
    "oper_lock": "\n    鼠标键盘操作锁定\n"
                 "      NONE                     tip_show=0\n"
                 "      LEFT_TOP                 tip_show=1\n"
                 "      RIGHT_TOP                tip_show=2\n"
                 "      LEFT_BOTTOM              tip_show=3\n"
                 "      RIGHT_BOTTOM             tip_show=4\n"
                 "\n    ",
    "send_subtitle_json": "\n        发送字幕\n"
                          "    :param text: 字幕的文本\n"
                          "    :param clear: (str) 是否清屏 默认为'0'：不清屏；   '1'：清屏\n"
                          "    :param font : (str) 字体类型\n"
                          "    :param fontsize : (int) 字体大小\n"
                          "    :param fontcolor : (str) 字体颜色\n"
                          "    :param position : (int) 弹幕位置 下 = 0； 左 = 1； 上 = 2；右 = 3；中 = 4\n"
                          "    :param rpa_type: (int)  弹幕类型   0： 正常      1： 标题型\n"
                          "    ",
    "do_win_show": " :param win_title: 窗口标题 ",
    "do_win_move": " :param win_title: 窗口标题 ",
    "do_win_istop": ":param win_title: 窗口标题 ",
}


def test_functions_are_defined_in_table_order(zede):
    public = [name for name, value in vars(zede).items() if inspect.isbuiltin(value)
              and getattr(value, "__module__", None) == "zede"]
    assert public == [name for name, _ in TABLE]


@pytest.mark.parametrize("name, parameters", TABLE, ids=[name for name, _ in TABLE])
def test_parameters_and_defaults(zede, name, parameters):
    signature = inspect.signature(getattr(zede, name))
    got = [(p.name, p.default) for p in signature.parameters.values()]
    assert [n for n, _ in got] == [n for n, _ in parameters]
    for (_, default), (_, wanted) in zip(got, parameters):
        if wanted is WAIT_FOR:
            assert default == zede.WAIT_FOR
        else:
            assert default == wanted and type(default) is type(wanted)
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in signature.parameters.values())


@pytest.mark.parametrize("name", [name for name, _ in TABLE])
def test_documentation_strings(zede, name):
    assert getattr(zede, name).__doc__ == DOCS.get(name)


def test_module_documentation_string(zede):
    lines = zede.__doc__.splitlines()
    assert "Created on 2018。3.29" in lines
    assert "主要用于win窗口的操作" in lines


class Hijacking(str):
    """A keyword whose additions answer for themselves."""

    def __add__(self, other):
        return "hijacked"

    __radd__ = __add__


ARGUMENT_ERRORS = [
    (lambda z: z.do_win_activate(1, 2, 3, 4), "do_win_activate() takes at most 3 positional arguments (4 given)"),
    (lambda z: z.do_process_close(1, 2), "do_process_close() takes at most 1 positional argument (2 given)"),
    (lambda z: z.get_win_list_string(), "get_win_list_string() takes exactly 1 positional argument (0 given)"),
    (lambda z: z.get_win_list_string(b"", b""), "get_win_list_string() takes exactly 1 positional argument (2 given)"),
    (lambda z: z.get_win_list_string(other=b""), "get_win_list_string() got an unexpected keyword argument 'other'"),
    (lambda z: z.lock_screen(1), "lock_screen() takes exactly 0 positional arguments (1 given)"),
    (lambda z: z.lock_screen(x=1), "lock_screen() got an unexpected keyword argument 'x'"),
    (lambda z: z.get_all_window(**{}, x=None), "get_all_window() got an unexpected keyword argument 'x'"),
    (lambda z: z.do_win_activate(1, win_title=2), "do_win_activate() got multiple values for keyword argument 'win_title'"),
    (lambda z: z.do_win_move(1, 2, 3, 4, 5, 6), "do_win_move() takes at most 5 positional arguments (6 given)"),
    (lambda z: z.do_win_move(pos_z=1), "do_win_move() got an unexpected keyword argument 'pos_z'"),
    (lambda z: z.send_subtitle_json(*range(8)), "send_subtitle_json() takes at most 7 positional arguments (8 given)"),
    (lambda z: z.send_subtitle_json("a", "0", text="b"), "send_subtitle_json() got multiple values for keyword argument 'text'"),
    (lambda z: z.unlock_screen_remote(*range(8)), "unlock_screen_remote() takes at most 7 positional arguments (8 given)"),
    (lambda z: z.oper_lock(1, 2, 3), "oper_lock() takes at most 2 positional arguments (3 given)"),
    (lambda z: z.do_process_close(process="x"), "do_process_close() got an unexpected keyword argument 'process'"),
    (lambda z: z.do_win_istop(win_text=None, WIN_TITLE=""), "do_win_istop() got an unexpected keyword argument 'WIN_TITLE'"),
    (lambda z: z.do_win_close(**{1: 2}), "do_win_close() keywords must be strings"),
    (lambda z: z.is_screen_locked(**{"": 1}), "is_screen_locked() got an unexpected keyword argument ''"),
    (lambda z: z.lock_screen(**{Hijacking("x"): 1}), "lock_screen() got an unexpected keyword argument 'x'"),
    (lambda z: z.oper_lock(1, **{"tip_\udcff": 1}), "oper_lock() got an unexpected keyword argument 'tip_\udcff'"),
]


@pytest.mark.parametrize("call, message", ARGUMENT_ERRORS, ids=[m for _, m in ARGUMENT_ERRORS])
def test_argument_errors(zede, logger, call, message):
    with pytest.raises(TypeError) as raised:
        call(zede)
    assert str(raised.value) == message
    assert logger.lines == []  # raised before the body runs, never logged


@pytest.mark.parametrize("name, parameters", [(n, p) for n, p in TABLE if p], ids=[n for n, p in TABLE if p])
def test_too_many_positional_arguments_for_every_function(zede, name, parameters):
    count = len(parameters)
    word = "exactly" if name == "get_win_list_string" else "at most"
    with pytest.raises(TypeError) as raised:
        getattr(zede, name)(*range(count + 1))
    assert str(raised.value) == "%s() takes %s %d positional argument%s (%d given)" % (
        name, word, count, "" if count == 1 else "s", count + 1)


@pytest.mark.parametrize("name", [n for n, p in TABLE if not p])
def test_functions_without_parameters_refuse_any_argument(zede, name):
    with pytest.raises(TypeError) as raised:
        getattr(zede, name)(None)
    assert str(raised.value) == "%s() takes exactly 0 positional arguments (1 given)" % name
    with pytest.raises(TypeError) as raised:
        getattr(zede, name)(x=None)
    assert str(raised.value) == "%s() got an unexpected keyword argument 'x'" % name


def test_keyword_only_call_of_the_required_parameter(zede):
    assert zede.get_win_list_string(msg_string=b" a\nb ") == "a b"


def test_try_interval_and_dll_are_read_at_each_use(zede, clock, logger, journal, monkeypatch):
    monkeypatch.setattr(zede, "dll", FakeLibrary(journal, "dll", AU3_Opt=1, AU3_WinActive=[0, 0, 1]))
    monkeypatch.setattr(zede, "TRY_INTERVAL", 7)
    assert zede.do_win_is_active("x", "", 100) is True
    assert clock.sleeps == [7, 7]
    monkeypatch.setattr(zede, "dll", FakeLibrary(journal, "other", AU3_Opt=1, AU3_WinActive=1))
    assert zede.do_win_is_active("x", "", 100) is True
    assert journal.of("other") == [("AU3_Opt", "WinTitleMatchMode", 2), ("AU3_WinActive", "x", "")]


def test_a_missing_module_level_name_is_a_name_error(zede, clock, logger, journal, monkeypatch):
    monkeypatch.setattr(zede, "dll", FakeLibrary(journal, "dll", AU3_Opt=1, AU3_WinClose=0))
    monkeypatch.delattr(zede, "TRY_INTERVAL")
    with pytest.raises(NameError) as raised:
        zede.do_win_close("x", None, 100)
    assert str(raised.value) == "name 'TRY_INTERVAL' is not defined"


def test_builtins_are_found_after_the_module_namespace(zede, monkeypatch, capsys):
    # get_reg_dpi prints what it swallows with the builtin print, unless the module binds its own.
    printed = []
    monkeypatch.setattr(zede, "platform", None)
    zede.get_reg_dpi()
    assert "platform" in capsys.readouterr().out
    monkeypatch.setattr(zede, "print", printed.append, raising=False)
    zede.get_reg_dpi()
    assert len(printed) == 1 and isinstance(printed[0], AttributeError)


def test_star_imports(zede):
    import ctypes

    public_ctypes = {n for n in vars(ctypes) if not n.startswith("_")}
    assert public_ctypes <= set(vars(zede))
    assert "_SimpleCData" not in vars(zede)
    assert zede.windll is not None and zede.string_at is ctypes.string_at
    assert zede.WinNotFoundError.__module__ == "vulo.ierror"
    assert isinstance(zede.TRY_INTERVAL, (int, float)) and isinstance(zede.WAIT_FOR, (int, float))


def test_names_bound_at_load(zede):
    import vulo.base_native_ait
    import vulo.ilog

    assert zede.path == "C:\\Windows\\System32\\user32.dll"
    assert zede.nit is vulo.base_native_ait
    assert zede.ILog is vulo.ilog.ILog and zede.RpaServer is vulo.ilog.RpaServer
    assert isinstance(getattr(zede, "__logger"), vulo.ilog.ILog)
    for name in ("datetime", "tempfile", "time", "encrypt", "getpass", "json", "request", "configparser",
                 "chardet", "requests", "win32gui", "platform", "winreg", "psutil", "win32process", "win32con"):
        assert hasattr(zede, name), name
    assert zede.request.__name__ == "urllib.request"
    assert zede.encrypt.__name__ == "vulo.encrypt"


# ---- loading in a fresh interpreter ----

RECORD_LOAD = r'''
import ctypes, importlib.abc, importlib.machinery, json, sys

# Every module that loading imports is served by a fake that notes its
# import and imports nothing itself, so the journal holds loading's own steps.
journal = []
STEPS = ["datetime", "tempfile", "time", "vulo", "vulo.encrypt", "vulo.iconstant", "vulo.ierror",
         "vulo.ilog", "vulo.itools", "vulo.itools.http_sender", "vulo.base_native_ait", "getpass",
         "json", "urllib", "urllib.request", "configparser", "chardet", "requests", "win32gui",
         "platform", "winreg", "psutil", "win32process", "win32con"]
PACKAGES = {"vulo", "vulo.itools", "urllib"}

class ILog:
    def __init__(self, path):
        journal.append("ILog " + path.rsplit("/", 1)[-1].split(".")[0])

class WinNotFoundError(Exception):
    pass

CONTENTS = {
    "vulo.iconstant": {"WAIT_FOR": 5, "TRY_INTERVAL": 0.5, "HIDDEN": 1, "__all__": ["WAIT_FOR", "TRY_INTERVAL"]},
    "vulo.ierror": {"WinNotFoundError": WinNotFoundError},
    "vulo.ilog": {"ILog": ILog, "RpaServer": object},
    "vulo.itools.http_sender": {"send": print, "_private": 1},
}

class FakeModules(importlib.abc.MetaPathFinder, importlib.abc.Loader):
    def find_spec(self, name, path, target=None):
        if name not in STEPS:
            return None
        return importlib.machinery.ModuleSpec(name, self, is_package=name in PACKAGES)
    def create_module(self, module_spec):
        return None
    def exec_module(self, module):
        journal.append("import " + module.__name__)
        vars(module).update(CONTENTS.get(module.__name__, {}))

dumps = json.dumps
for name in STEPS:
    sys.modules.pop(name, None)
sys.meta_path.insert(0, FakeModules())

load = ctypes.cdll.LoadLibrary
def recording_load(path):
    journal.append("cdll " + path)
    return load(path)
ctypes.cdll.LoadLibrary = recording_load

import zede
assert zede.windll is ctypes.cdll and "HIDDEN" not in vars(zede) and "send" in vars(zede)
assert "_private" not in vars(zede)
print(dumps(journal))
'''


def test_load_steps_run_in_order():
    journal = run_on_host(RECORD_LOAD)
    assert journal == [
        "import datetime", "import tempfile", "import time",
        "import vulo", "import vulo.encrypt",
        "import vulo.iconstant", "import vulo.ierror", "import vulo.ilog",
        "import vulo.itools", "import vulo.itools.http_sender", "import vulo.base_native_ait",
        "import getpass", "import json", "import urllib", "import urllib.request", "import configparser",
        "import chardet", "import requests", "import win32gui", "import platform", "import winreg",
        "import psutil", "import win32process", "import win32con",
        "ILog zede",
        "cdll ../Plugin/Com.Vantoro.Func.AutoIt/AutoItX3.dll",
        "cdll ../Plugin/Com.Vantoro.Func.OverlayBoard/OverlayPost.dll",
        "cdll ../Plugin/Com.Vantoro.Func.IE/BrowserSentry.dll",
        "cdll C:\\Windows\\System32\\user32.dll",
    ]


MISSING_PLUGIN = r'''
import json, os, sys, tempfile

robot = os.path.dirname(os.getcwd())
copy = tempfile.mkdtemp()
os.mkdir(os.path.join(copy, "bin"))
for folder in os.listdir(os.path.join(robot, "Plugin")):
    if folder != "Com.Vantoro.Func.OverlayBoard":
        os.makedirs(os.path.join(copy, "Plugin"))  if not os.path.isdir(os.path.join(copy, "Plugin")) else None
        os.symlink(os.path.join(robot, "Plugin", folder), os.path.join(copy, "Plugin", folder))
os.chdir(os.path.join(copy, "bin"))
outcome = {}
try:
    import zede
except OSError as error:
    outcome["first"] = type(error).__name__
    outcome["bound"] = "zede" in sys.modules
os.symlink(os.path.join(robot, "Plugin", "Com.Vantoro.Func.OverlayBoard"),
           os.path.join(copy, "Plugin", "Com.Vantoro.Func.OverlayBoard"))
import zede
outcome["functions"] = sum(1 for v in vars(zede).values() if type(v).__name__ == "builtin_function_or_method"
                           and getattr(v, "__module__", "") == "zede")
outcome["panel"] = zede.panel_dll._name
print(json.dumps(outcome))
'''


def test_a_missing_plugin_fails_the_import_and_a_retry_loads_everything():
    outcome = run_on_host(MISSING_PLUGIN)
    assert outcome == {"first": "OSError", "bound": False, "functions": 22,
                       "panel": "../Plugin/Com.Vantoro.Func.OverlayBoard/OverlayPost.dll"}


LIFECYCLE = r'''
import ctypes, importlib, json, sys, types
import vulo.ilog

made = []
class CountingILog(vulo.ilog.ILog):
    def __init__(self, path):
        made.append(path)
        super().__init__(path)
vulo.ilog.ILog = CountingILog

import zede
first = zede
del sys.modules["zede"]
import zede
outcome = {"same": zede is first, "loggers": len(made)}
importlib.reload(zede)
outcome["after_reload"] = len(made)

# Initialising another module object with the same definition.
library = ctypes.PyDLL(zede.__file__)
library.PyInit_zede.restype = ctypes.c_void_p
definition = library.PyInit_zede()
exec_def = ctypes.pythonapi.PyModule_ExecDef
exec_def.argtypes = [ctypes.py_object, ctypes.c_void_p]
try:
    exec_def(types.ModuleType("zede"), definition)
except RuntimeError as error:
    outcome["other"] = str(error)
print(json.dumps(outcome))
'''


def test_one_module_object_per_process():
    outcome = run_on_host(LIFECYCLE)
    assert outcome == {
        "same": True, "loggers": 1, "after_reload": 1,
        "other": "Module 'zede' has already been imported. Re-initialisation is not supported.",
    }


SUBINTERPRETER = r'''
import json, os, tempfile
import zede
import _testcapi
report = tempfile.mktemp()
code = """
import sys
sys.path.insert(0, %r)
try:
    import zede
    outcome = "loaded"
except ImportError as error:
    outcome = str(error)
with open(%r, "w") as f:
    f.write(outcome)
""" % (os.path.dirname(zede.__file__), report)
_testcapi.run_in_subinterp(code)
with open(report) as f:
    print(json.dumps(f.read()))
'''


def test_a_sub_interpreter_cannot_load_it():
    pytest.importorskip("_testcapi")
    assert run_on_host(SUBINTERPRETER) == (
        "Interpreter change detected - this module can only be loaded into one interpreter per process.")


WAIT_FOR_AT_LOAD = r'''
import json
import zede

class Clock:
    now = 0.0
    def time(self):
        return self.now
    def sleep(self, seconds):
        self.now += seconds

class Library:
    def AU3_Opt(self, *args):
        return 1
    def AU3_WinSetState(self, *args):
        return 0

zede.time = Clock()
zede.dll = Library()
zede.WAIT_FOR = 1
zede.TRY_INTERVAL = 10
try:
    zede.do_win_maximize("x")
except zede.WinNotFoundError:
    pass
print(json.dumps({"waited": zede.time.now}))
'''


def test_wait_for_is_captured_at_load():
    outcome = run_on_host(WAIT_FOR_AT_LOAD, env={"VULO_WAIT_FOR": "30"})
    assert outcome == {"waited": 30.0}
