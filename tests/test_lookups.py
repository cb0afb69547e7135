"""Every name and attribute a call uses is looked up at that use: whatever
changed since the previous call (a module attribute, a builtin, an instance's
attribute or dict, a class or one of its bases, the class of an instance) is
what the next call sees."""

import builtins
import types

import pytest


class Export:
    def __init__(self, seen, label, name):
        self.seen, self.label, self.name = seen, label, name

    def __call__(self, *args):
        self.seen.append((self.label, self.name))
        return 1


class BaseLibrary:
    """Like a ctypes library: an export is made on first use and kept on the instance."""

    def __init__(self, seen, label):
        self.seen, self.label = seen, label

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        export = Export(self.seen, self.label, name)
        setattr(self, name, export)
        return export


class BaseLogger:
    def __init__(self, seen):
        self.seen = seen

    def debug(self, text):
        self.seen.append(("logger", "debug"))

    def echo_msg(self, text):
        self.seen.append(("logger", "echo_msg"))


def recorder(seen, label, name):
    def record(*args):
        seen.append((label, name))
    return record


@pytest.fixture
def stage(zede, monkeypatch):
    """do_win_close's outside world, each class made afresh so that a test may change it."""
    seen = []
    library_class = type("Library", (BaseLibrary,), {})
    logger_base = type("LoggerBase", (BaseLogger,), {})
    logger_class = type("Logger", (logger_base,), {})
    clock = types.ModuleType("time")
    clock.time = lambda: seen.append(("clock", "time")) or 1000.0
    clock.sleep = lambda seconds: None
    stage = types.SimpleNamespace(
        zede=zede, seen=seen, monkeypatch=monkeypatch, clock=clock,
        library_class=library_class, library=library_class(seen, "first"),
        logger_base=logger_base, logger_class=logger_class, logger=logger_class(seen))
    monkeypatch.setattr(zede, "dll", stage.library)
    monkeypatch.setattr(zede, "__logger", stage.logger)
    monkeypatch.setattr(zede, "time", clock)
    return stage


def close(stage):
    del stage.seen[:]
    assert stage.zede.do_win_close("Notepad", waitfor=0) is True
    return list(stage.seen)


def usual(library="first", opt=None, close_=None, logger="logger", clock="clock"):
    return [(logger, "debug"), (clock, "time"), (opt or library, "AU3_Opt"),
            (close_ or library, "AU3_WinClose")]


def rebind_dll(s):
    s.monkeypatch.setattr(s.zede, "dll", BaseLibrary(s.seen, "second"))
    return usual("second")


def dll_from_the_builtins(s):
    s.monkeypatch.delattr(s.zede, "dll")
    s.monkeypatch.setattr(builtins, "dll", BaseLibrary(s.seen, "builtin"), raising=False)
    assert close(s) == usual("builtin")
    s.monkeypatch.setattr(builtins, "dll", BaseLibrary(s.seen, "builtin again"))
    return usual("builtin again")


def replace_the_export(s):
    s.library.AU3_WinClose = Export(s.seen, "replaced", "AU3_WinClose")
    return usual(close_="replaced")


def class_property(s):
    s.library_class.AU3_WinClose = property(
        lambda self: Export(self.seen, "property", "AU3_WinClose"))
    return usual(close_="property")


def class_getattribute(s):
    def intercept(self, name):
        if name.startswith("AU3_"):
            return Export(object.__getattribute__(self, "seen"), "intercepted", name)
        return object.__getattribute__(self, name)
    s.library_class.__getattribute__ = intercept
    return usual("intercepted")


def replace_the_instance_dict(s):
    s.library.__dict__ = {"seen": s.seen, "label": "first",
                          "AU3_WinClose": Export(s.seen, "new dict", "AU3_WinClose")}
    return usual(close_="new dict")


def change_the_library_class(s):
    s.library.__class__ = type("Other", (BaseLibrary,), {
        "AU3_Opt": property(lambda self: Export(self.seen, "other class", "AU3_Opt"))})
    return usual(opt="other class")


def shadow_the_method(s):
    s.logger.debug = recorder(s.seen, "instance", "debug")
    return usual(logger="instance")


def replace_the_method(s):
    s.logger_class.debug = recorder(s.seen, "class", "debug")
    return usual(logger="class")


def replace_the_base_method(s):
    s.logger_base.debug = lambda self, text: s.seen.append(("base", "debug"))
    return usual(logger="base")


def change_the_logger_class(s):
    s.logger.__class__ = type("Quiet", (BaseLogger,), {
        "debug": lambda self, text: self.seen.append(("quiet", "debug"))})
    return usual(logger="quiet")


def replace_a_module_function(s):
    s.clock.time = lambda: s.seen.append(("new clock", "time")) or 1000.0
    return usual(clock="new clock")


CHANGES = [rebind_dll, dll_from_the_builtins, replace_the_export, class_property,
           class_getattribute, replace_the_instance_dict, change_the_library_class,
           shadow_the_method, replace_the_method, replace_the_base_method,
           change_the_logger_class, replace_a_module_function]


@pytest.mark.parametrize("change", CHANGES, ids=[change.__name__ for change in CHANGES])
def test_a_change_between_calls_is_seen_by_the_next(stage, change):
    assert close(stage) == usual()
    assert close(stage) == usual()  # the same answers, from the same objects
    expected = change(stage)
    assert close(stage) == expected
    assert close(stage) == expected


def test_an_export_made_by_getattr_is_looked_up_again(stage):
    # The library makes an export only when asked; once it is kept on the
    # instance, asking again finds it there and makes no other.
    close(stage)
    first = stage.library.__dict__["AU3_WinClose"]
    close(stage)
    assert stage.library.__dict__["AU3_WinClose"] is first
    del stage.library.AU3_WinClose
    close(stage)
    assert stage.library.__dict__["AU3_WinClose"] is not first
