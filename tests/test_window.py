"""Title-addressed window commands: wait and retry, top-most, move, display scale."""

import types

import pytest

from tests.fakes import FakeLibrary

OPT = ("dll", "AU3_Opt", "WinTitleMatchMode", 2)
NOW = ("time", "time")

# name, opening text, AutoIt call for ("Notepad", "Body"), match mode before the start time,
# timeout text, whether the timeout raises (else False is returned)
COMMANDS = [
    ("do_win_activate", "do_win_activate :[", ("AU3_WinActivate", "Notepad", "Body"), False,
     "do_win_activate error:[", True),
    ("do_win_is_active", "do_win_is_active:[", ("AU3_WinActive", "Notepad", "Body"), False,
     "do win is not active :[", False),
    ("do_win_maximize", "do_win_maximize:[", ("AU3_WinSetState", "Notepad", "", 3), False,
     "window maximize error:[", True),
    ("do_win_minimize", "do_win_minimize:[", ("AU3_WinSetState", "Notepad", "", 6), False,
     "do_win_minimize error:[", True),
    ("do_win_close", "do_win_close:[", ("AU3_WinClose", "Notepad", ""), False,
     "do_win_close error:[", True),
    ("do_win_kill", "ready to excute:[", ("AU3_WinKill", "Notepad", ""), False,
     "do_win_kill error:[", True),
    ("do_win_show", "do_win_show:[", ("AU3_WinSetState", "Notepad", "", 4), True,
     "do_win_show error:[", True),
]
COMMAND_IDS = [row[0] for row in COMMANDS]


def autoit(journal, **answers):
    """An AutoIt library whose every export used here answers `answers` (1 unless given)."""
    exports = {name: 1 for name in ("AU3_Opt", "AU3_WinActivate", "AU3_WinActive", "AU3_WinSetState",
                                    "AU3_WinClose", "AU3_WinKill", "AU3_WinGetState", "AU3_WinMove")}
    exports.update(answers)
    return FakeLibrary(journal, "dll", **{name: bounded(answer) for name, answer in exports.items()})


def bounded(answer, limit=100):
    """Hands out `answer` like FakeLibrary does, but fails a loop that never stops retrying."""
    script = list(answer) if isinstance(answer, list) else [answer]
    calls = []

    def export(*args):
        calls.append(args)
        if len(calls) > limit:
            raise AssertionError("still retrying after %d calls" % limit)
        return script.pop(0) if len(script) > 1 else script[0]
    return export


def failed_attempts(call, count, interval):
    """The journal of `count` failed attempts: each followed by a clock reading, a pause between."""
    entries = []
    for number in range(count):
        if number:
            entries.append(("time", "sleep", interval))
        entries += [("dll",) + call, NOW]
    return entries


def interpreter_error(operation):
    """The interpreter's own error for `operation`, for comparing texts whole."""
    try:
        operation()
    except Exception as error:
        return error
    raise AssertionError("no error")


@pytest.fixture
def host(zede, clock, logger, journal, monkeypatch):
    monkeypatch.setattr(zede, "TRY_INTERVAL", 1)
    return zede


def bind(host, monkeypatch, journal, name, answer):
    """Rebinds the module-level function `name` to a recorder that answers with `answer(*args)`."""
    def fake(*args, **kwargs):
        journal.append((name, args, kwargs))
        return answer(*args, **kwargs)
    monkeypatch.setattr(host, name, fake)


# ---- the seven wait-and-retry commands ----

@pytest.mark.parametrize("name, opening, call, mode_first, failure, raises", COMMANDS, ids=COMMAND_IDS)
def test_first_attempt_succeeds(host, journal, monkeypatch, name, opening, call, mode_first, failure, raises):
    monkeypatch.setattr(host, "dll", autoit(journal))
    assert getattr(host, name)("Notepad", "Body", 5) is True
    start = [OPT, NOW] if mode_first else [NOW, OPT]
    assert journal == [("log", "debug", opening + "Notepad]")] + start + [("dll",) + call]


@pytest.mark.parametrize("name, opening, call, mode_first, failure, raises", COMMANDS, ids=COMMAND_IDS)
def test_wait_limit_passes(host, logger, journal, monkeypatch, name, opening, call, mode_first, failure, raises):
    # Elapsed time equal to the limit ends the wait: attempts at 0, 1 and 2 seconds, no pause after the last.
    monkeypatch.setattr(host, "dll", autoit(journal, **{call[0]: 0}))
    command = getattr(host, name)
    if raises:
        with pytest.raises(host.WinNotFoundError) as raised:
            command("Notepad", "Body", 2)
        assert type(raised.value) is host.WinNotFoundError
        assert raised.value.args == (failure + "Notepad]",)
    else:
        assert command("Notepad", "Body", 2) is False
    start = [OPT, NOW] if mode_first else [NOW, OPT]
    assert journal == ([("log", "debug", opening + "Notepad]")] + start + failed_attempts(call, 3, 1)
                       + [("log", "debug", failure + "Notepad]")])
    assert logger.texts == [opening + "Notepad]", failure + "Notepad]"]


# answers of AU3_WinActivate, waitfor, TRY_INTERVAL, attempts made, outcome
DEADLINES = [
    ([0], 2, 1, 3, "timeout"),            # elapsed == waitfor: no further attempt
    ([0], 2.001, 1, 4, "timeout"),        # elapsed just below: one more attempt
    ([0], 1.5, 0.5, 4, "timeout"),
    ([0], 0, 1, 1, "timeout"),
    ([0], -3, 1, 1, "timeout"),
    ([0, 0, 1], 100, 1, 3, True),         # the window turns up at the third attempt
    ([0, 7, -1, 1], 100, 0.25, 4, True),  # only 1 counts as success
    ([1], None, 1, 1, True),
    ([0], None, 1, 1, TypeError),         # the comparison with None, not the wait limit
]


@pytest.mark.parametrize("answers, waitfor, interval, attempts, outcome", DEADLINES)
def test_deadline(host, logger, journal, monkeypatch, answers, waitfor, interval, attempts, outcome):
    monkeypatch.setattr(host, "dll", autoit(journal, AU3_WinActivate=answers))
    monkeypatch.setattr(host, "TRY_INTERVAL", interval)
    call = ("AU3_WinActivate", "Notepad", "")
    tried = failed_attempts(call, attempts, interval)
    if outcome is True:
        assert host.do_win_activate("Notepad", "", waitfor) is True
        tried = tried[:-1]  # no clock reading after the success
        lines = []
    elif outcome is TypeError:
        with pytest.raises(TypeError) as raised:
            host.do_win_activate("Notepad", "", waitfor)
        assert str(raised.value) == str(interpreter_error(lambda: 0.0 >= None))
        lines = []
    else:
        with pytest.raises(host.WinNotFoundError) as raised:
            host.do_win_activate("Notepad", "", waitfor)
        assert str(raised.value) == "do_win_activate error:[Notepad]"
        lines = [("log", "debug", "do_win_activate error:[Notepad]")]
    assert journal == [("log", "debug", "do_win_activate :[Notepad]"), NOW, OPT] + tried + lines


@pytest.mark.parametrize("name, opening", [("do_win_close", "do_win_close:["), ("do_win_kill", "ready to excute:[")])
def test_close_and_kill_refuse_the_empty_title(host, journal, monkeypatch, name, opening):
    monkeypatch.setattr(host, "dll", autoit(journal))
    assert getattr(host, name)("", None, 5) is None
    assert journal == [("log", "debug", opening + "]"), NOW, OPT, ("log", "debug", "win_title is null")]


@pytest.mark.parametrize("name, title, call", [
    ("do_win_close", "   ", ("AU3_WinClose", "   ", "")),
    ("do_win_kill", " ", ("AU3_WinKill", " ", "")),
    ("do_win_activate", "", ("AU3_WinActivate", "", "")),
    ("do_win_show", "", ("AU3_WinSetState", "", "", 4)),
])
def test_titles_that_are_not_refused_go_to_the_library_unchanged(host, journal, monkeypatch, name, title, call):
    monkeypatch.setattr(host, "dll", autoit(journal))
    assert getattr(host, name)(title, "", 5) is True
    assert journal[-1] == ("dll",) + call
    assert ("log", "debug", "win_title is null") not in journal


@pytest.mark.parametrize("name, opening", [(row[0], row[1]) for row in COMMANDS]
                         + [("do_win_istop", "do_win_istop:["), ("do_win_move", "do_win_move:[")])
@pytest.mark.parametrize("title", [None, b"Notepad"])
def test_a_title_that_is_not_text_fails_before_anything_is_called(host, journal, monkeypatch, name, opening, title):
    monkeypatch.setattr(host, "dll", autoit(journal))
    command = getattr(host, name)
    for other in ("get_fore_window", "do_win_is_active", "do_win_activate", "get_reg_dpi"):
        bind(host, monkeypatch, journal, other, lambda *args, **kwargs: 1)
    with pytest.raises(TypeError) as raised:
        command(title)
    assert str(raised.value) == str(interpreter_error(lambda: opening + title))
    assert journal == []


# ---- whether the window in front has the title ----

@pytest.mark.parametrize("title, front, expected", [
    ("Notepad", "Notepad", True),
    ("notepad", "Notepad", False),
    ("Note", "Notepad", False),
    ("Notepad ", "Notepad", False),
    ("", "", True),
    ("", "Notepad", False),
])
def test_istop_compares_with_the_reported_title(host, journal, monkeypatch, title, front, expected):
    monkeypatch.setattr(host, "dll", autoit(journal))
    bind(host, monkeypatch, journal, "get_fore_window", lambda: [front, "notepad.exe", 4242])
    assert host.do_win_istop(title) is expected
    assert journal == [("log", "debug", "do_win_istop:[" + title + "]"), ("get_fore_window", (), {})]


def test_istop_with_an_empty_report(host, journal, monkeypatch):
    bind(host, monkeypatch, journal, "get_fore_window", lambda: [])
    with pytest.raises(IndexError):
        host.do_win_istop("Notepad")


def test_istop_lets_the_report_error_through(host, monkeypatch, journal):
    error = RuntimeError("no window")

    def failing():
        raise error
    bind(host, monkeypatch, journal, "get_fore_window", failing)
    with pytest.raises(RuntimeError) as raised:
        host.do_win_istop("Notepad")
    assert raised.value is error


# ---- moving a window ----

@pytest.fixture
def mover(host, journal, monkeypatch):
    """Binds what do_win_move calls; returns a function that sets their answers."""
    def arrange(active=True, state=0, moves=1, dpi=1, on_active=None):
        def is_active(title):
            if on_active:
                on_active()
            return active
        bind(host, monkeypatch, journal, "do_win_is_active", is_active)
        bind(host, monkeypatch, journal, "do_win_activate", lambda win_title, waitfor: True)
        bind(host, monkeypatch, journal, "get_reg_dpi", lambda: dpi)
        monkeypatch.setattr(host, "dll", autoit(journal, AU3_WinGetState=state, AU3_WinMove=moves))
        return host
    return arrange


@pytest.mark.parametrize("title, active, steps", [
    ("Notepad", True, [("do_win_is_active", ("Notepad",), {})]),
    ("Notepad", False, [("do_win_is_active", ("Notepad",), {}),
                        ("do_win_activate", (), {"win_title": "Notepad", "waitfor": 7})]),
    ("Notepad", None, [("do_win_is_active", ("Notepad",), {}),
                       ("do_win_activate", (), {"win_title": "Notepad", "waitfor": 7})]),
    (" Notepad\t", 1, [("do_win_is_active", (" Notepad\t",), {})]),
    ("", False, []),
    (" \t\n", False, []),
])
def test_move_activates_a_named_window_first(mover, journal, title, active, steps):
    zede = mover(active=active, dpi=1.25)
    assert zede.do_win_move(title, "Body", 300, 200, 7) is True
    assert journal == [("log", "debug", "do_win_move:[" + title + "]")] + steps + [
        ("dll", "AU3_WinGetState", title, ""), ("get_reg_dpi", (), {}), NOW,
        ("dll", "AU3_WinMove", title, "", 240, 160, -1, -1)]


@pytest.mark.parametrize("state, moved", [(23, False), (39, False), (0, True), (15, True), (31, True),
                                          (47, True), (16, True), (32, True)])
def test_move_refuses_a_minimised_or_maximised_inactive_window(mover, journal, state, moved):
    zede = mover(state=state)
    assert zede.do_win_move("Notepad", None, 10, 20) is moved
    assert journal[2] == ("dll", "AU3_WinGetState", "Notepad", "")
    if moved:
        assert journal[3:] == [("get_reg_dpi", (), {}), NOW, ("dll", "AU3_WinMove", "Notepad", "", 10, 20, -1, -1)]
    else:
        assert journal[3:] == []


@pytest.mark.parametrize("pos_x, pos_y, dpi, x, y", [
    (300, 200, 1.25, 240, 160),
    (301, 299, 1.5, 200, 199),
    (-10, -1, 1.5, -6, 0),
    (300, 200, 1, 300, 200),
    (300.9, -0.5, 1, 300, 0),
    (1920, 1080, 2.0, 960, 540),
])
def test_move_divides_by_the_scale_and_truncates(mover, journal, pos_x, pos_y, dpi, x, y):
    zede = mover(dpi=dpi)
    assert zede.do_win_move("Notepad", None, pos_x, pos_y) is True
    moved = journal.of("dll")[-1]
    assert moved == ("AU3_WinMove", "Notepad", "", x, y, -1, -1)
    assert type(moved[3]) is int and type(moved[4]) is int


def test_move_computes_the_position_afresh_at_each_attempt(mover, journal):
    class Scale:
        """A scale that doubles after every move attempt."""
        def __rtruediv__(self, position):
            return position / 2 ** len([e for e in journal if e[:2] == ("dll", "AU3_WinMove")])

    zede = mover(dpi=Scale(), moves=[0, 0, 1])
    assert zede.do_win_move("Notepad", None, 400, 100) is True
    assert [e[3:5] for e in journal.of("dll") if e[0] == "AU3_WinMove"] == [(400, 100), (200, 50), (100, 25)]


def test_move_wait_limit_counts_from_the_first_move(mover, host, clock, logger, journal):
    def slow_activation():
        clock.now += 100  # the activation step takes its own time

    zede = mover(moves=0, on_active=slow_activation)
    with pytest.raises(zede.WinNotFoundError) as raised:
        zede.do_win_move("Notepad", None, 10, 20, 2)
    assert type(raised.value) is zede.WinNotFoundError
    assert raised.value.args == ("do_win_move error:[Notepad]",)
    assert journal == [
        ("log", "debug", "do_win_move:[Notepad]"), ("do_win_is_active", ("Notepad",), {}),
        ("dll", "AU3_WinGetState", "Notepad", ""), ("get_reg_dpi", (), {}), NOW,
    ] + failed_attempts(("AU3_WinMove", "Notepad", "", 10, 20, -1, -1), 3, 1) + [
        ("log", "debug", "do_win_move error:[Notepad]")]
    assert logger.texts == ["do_win_move:[Notepad]", "do_win_move error:[Notepad]"]


@pytest.mark.parametrize("waitfor", [0, -1])
def test_move_with_no_wait_tries_once(mover, clock, journal, waitfor):
    zede = mover(moves=0)
    with pytest.raises(zede.WinNotFoundError):
        zede.do_win_move("Notepad", None, 10, 20, waitfor)
    assert len([e for e in journal.of("dll") if e[0] == "AU3_WinMove"]) == 1
    assert clock.sleeps == []


@pytest.mark.parametrize("pos_x, pos_y, dpi, operation", [
    (None, 200, 1.25, lambda: None / 1.25),
    (300, None, 1.25, lambda: None / 1.25),
    ("300", 200, 1, lambda: "300" / 1),
    (300, 200, 0, lambda: 300 / 0),
])
def test_move_position_errors_come_after_the_activation_and_state_steps(mover, journal, pos_x, pos_y, dpi,
                                                                       operation):
    zede = mover(active=False, dpi=dpi)
    expected = interpreter_error(operation)
    with pytest.raises(type(expected)) as raised:
        zede.do_win_move("Notepad", None, pos_x, pos_y)
    assert str(raised.value) == str(expected)
    assert journal == [
        ("log", "debug", "do_win_move:[Notepad]"), ("do_win_is_active", ("Notepad",), {}),
        ("do_win_activate", (), {"win_title": "Notepad", "waitfor": 5}),
        ("dll", "AU3_WinGetState", "Notepad", ""), ("get_reg_dpi", (), {}), NOW]


def test_move_lets_an_activation_error_through(mover, host, monkeypatch, journal):
    zede = mover(active=False)
    error = zede.WinNotFoundError("do_win_activate error:[Notepad]")

    def failing(win_title, waitfor):
        raise error
    bind(zede, monkeypatch, journal, "do_win_activate", failing)
    with pytest.raises(zede.WinNotFoundError) as raised:
        zede.do_win_move("Notepad", None, 10, 20)
    assert raised.value is error
    assert journal.of("dll") == []


# ---- the display scale factor ----

class NoMoreData(OSError):
    def __str__(self):
        return "[WinError 259] No more data is available"


class FakeRegistry:
    """Stands in for `winreg`: one key of `values`; EnumValue ends with the end-of-data error."""

    HKEY_CURRENT_USER = 0x80000001

    def __init__(self, journal, values, open_error=None):
        self.journal = journal
        self.values = values
        self.open_error = open_error
        self.key = object()

    def OpenKey(self, *args, **kwargs):
        self.journal.append(("winreg", "OpenKey") + args + ((kwargs,) if kwargs else ()))
        if self.open_error:
            raise self.open_error
        return self.key

    def EnumValue(self, key, index):
        self.journal.append(("winreg", "EnumValue", index))
        assert key is self.key
        if index >= len(self.values):
            raise NoMoreData(22, "No more data is available")
        if isinstance(self.values[index], BaseException):
            raise self.values[index]
        return self.values[index]


class FakePlatform:
    def __init__(self, journal, name):
        self.journal = journal
        self.name = name

    def platform(self):
        self.journal.append(("platform", "platform"))
        return self.name


WINDOWS_10 = "Windows-10-10.0.19041-SP0"
OPEN = ("winreg", "OpenKey", FakeRegistry.HKEY_CURRENT_USER, "Control Panel\\Desktop\\WindowMetrics")
END = "[WinError 259] No more data is available\n"


@pytest.fixture
def registry(zede, logger, journal, monkeypatch):
    def arrange(values, name=WINDOWS_10, open_error=None):
        monkeypatch.setattr(zede, "platform", FakePlatform(journal, name))
        monkeypatch.setattr(zede, "winreg", FakeRegistry(journal, values, open_error))
        return zede
    return arrange


def reads(count):
    return [("winreg", "EnumValue", index) for index in range(count)]


class Quoted(str):
    def __repr__(self):
        return "AppliedDPI"


# values of the key, result, values read, printed
SCALES = [
    ([("AppliedDPI", 96, 4)], 1.0, 1, ""),
    ([("AppliedDPI", 120, 4)], 1.25, 1, ""),
    ([("CaptionFont", b"\0", 3), ("AppliedDPI", 144, 4)], 1.5, 2, ""),
    ([("AppliedDPI", 192, 4), ("AppliedDPI", 96, 4)], 2.0, 1, ""),
    ([("IconFont", b"", 3), ("AppliedDPIOld", 120, 4), ("AppliedDPI", 144, 4)], 1.25, 2, ""),
    ([("MyAppliedDPI", 144, 4)], 1.5, 1, ""),
    ([(b"AppliedDPI", 144, 4)], 1.5, 1, ""),  # the name is looked at in its quoted form
    ([(Quoted("Shell"), 144, 4)], 1.5, 1, ""),
    ([("Applied\nDPI", 120, 4), ("Applied\\DPI", 120, 4), ("'AppliedDPI\t'", 144, 4)],
     1.5, 3, ""),
    ([("applieddpi", 144, 4), ("Shell", 1, 4)], 1, 3, END),
    ([("BorderWidth", "-15", 1), ("Shell", 1, 4)], 1, 3, END),
    ([], 1, 1, END),
    # a value that no move could divide by is ignored
    ([("AppliedDPI", 0, 4)], 1, 1, ""),
    ([("AppliedDPI", -96, 4)], 1, 1, ""),
    ([("AppliedDPI", 0.0, 4)], 1, 1, ""),
    ([("AppliedDPI", float("nan"), 4)], 1, 1, ""),
    ([("AppliedDPI", "120", 1)], 1, 1, ""),
    ([("AppliedDPI", b"\x78\0\0\0", 3)], 1, 1, ""),
    ([("AppliedDPI", None, 0)], 1, 1, ""),
    ([("AppliedDPI", 0, 4), ("AppliedDPI2", 120, 4)], 1, 1, ""),
]


@pytest.mark.parametrize("values, result, count, printed", SCALES)
def test_scale_from_the_registry(registry, journal, capsys, values, result, count, printed):
    zede = registry(values)
    got = zede.get_reg_dpi()
    assert got == result and type(got) is type(result)
    assert journal == [("platform", "platform"), ("log", "debug", "platform:" + WINDOWS_10), OPEN] + reads(count)
    assert capsys.readouterr().out == printed


@pytest.mark.parametrize("name, looks", [
    ("Windows-7-6.1.7601-SP1", False),
    ("Windows-7", False),
    ("windows-7-6.1.7601-SP1", True),
    ("Windows-8.1-6.3.9600-SP0", True),
])
def test_windows_7_is_not_scaled(registry, journal, capsys, name, looks):
    zede = registry([("AppliedDPI", 120, 4)], name=name)
    got = zede.get_reg_dpi()
    assert journal[:2] == [("platform", "platform"), ("log", "debug", "platform:" + name)]
    if looks:
        assert got == 1.25 and journal[2:] == [OPEN] + reads(1)
    else:
        assert got == 1 and type(got) is int and journal[2:] == []
    assert capsys.readouterr().out == ""


def test_a_missing_key_gives_1(registry, journal, capsys):
    error = FileNotFoundError(2, "The system cannot find the file specified")
    zede = registry([], open_error=error)
    got = zede.get_reg_dpi()
    assert got == 1 and type(got) is int
    assert journal[2:] == [OPEN]
    assert capsys.readouterr().out == str(error) + "\n"


def test_an_interruption_is_not_swallowed(registry, capsys):
    zede = registry([("Shell", 1, 4), KeyboardInterrupt()])
    with pytest.raises(KeyboardInterrupt):
        zede.get_reg_dpi()
    assert capsys.readouterr().out == ""


# ---- the module's own functions, called by another of them ----

def nit_returning(journal, console):
    def run_autoit(path):
        journal.append(("nit", "run_autoit", path))
        return 0, "", console
    return types.SimpleNamespace(gen_au3_file=lambda text: "C:\\Temp\\list.au3",
                                 run_autoit=run_autoit, cleanup=lambda path: None)


INNER_CALLS = [
    # the caller, its arguments, the functions it calls, what the AutoIt library answers
    ("do_win_move", ("Notepad", None, 10, 20, 0), ["do_win_is_active", "do_win_activate"],
     {"AU3_WinActive": 0, "AU3_WinActivate": 0}, b""),
    ("do_win_move", ("Notepad", None, 10, 20, 3), ["do_win_is_active", "do_win_activate"],
     {"AU3_WinActive": [0] * 40 + [1], "AU3_WinActivate": [0, 0, 1]}, b""),
    ("do_win_list", (), ["pack_au3_data", "get_win_list_string"], {}, b",Untitled - Notepad\r\n"),
    ("do_win_list", (), ["pack_au3_data", "get_win_list_string"], {}, ",not bytes"),
    ("do_win_list", (), ["pack_au3_data", "get_win_list_string"], {}, b"\xff"),
]


@pytest.mark.parametrize("caller, args, callees, answers, console", INNER_CALLS)
def test_an_inner_call_of_the_modules_own_function_is_the_call_python_makes(
        host, journal, monkeypatch, caller, args, callees, answers, console):
    def run():
        del journal[:]
        monkeypatch.setattr(host, "dll", autoit(journal, **answers))
        monkeypatch.setattr(host, "nit", nit_returning(journal, console))
        try:
            outcome = ("returned", getattr(host, caller)(*args))
        except Exception as error:
            outcome = ("raised", type(error), str(error))
        return outcome, list(journal)

    direct = run()
    for name in callees:  # the same functions, reached through a Python call
        original = getattr(host, name)
        monkeypatch.setattr(host, name, lambda *a, _original=original, **k: _original(*a, **k))
    assert run() == direct
