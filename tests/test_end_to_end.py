"""The module end to end on the simulated host: its real AutoIt library,
plugins and user32, the pywin32 and registry stand-ins, the script runner,
the host package and the robot's main server, with real processes owning
the windows.  Nothing of the module is rebound."""

import ctypes
import datetime
import glob
import logging
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

import psutil
import pytest

from simhost.mainserver import MASK, SessionCallbacks

MISSING = "Missing Window 7f3a"


def gone(pid):
    """The process has ended and been reaped (no zombie left behind)."""
    return not psutil.pid_exists(pid)


@pytest.fixture
def desk(desktop):
    """A clean desktop; at the end every process it started must be gone."""
    yield desktop
    started = [p.pid for p in desktop.processes()]
    desktop.reset()
    left = [pid for pid in started if not gone(pid)]
    assert not left, "processes still running after the desktop was emptied: %r" % left


@pytest.fixture
def log(caplog):
    """The lines the module wrote through its logger, oldest first."""
    caplog.set_level(logging.DEBUG, logger="zede")
    return lambda: [r.getMessage() for r in caplog.records if r.name == "zede"]


@pytest.fixture
def encrypt():
    from vulo import encrypt as cipher
    return cipher


def app(desk, exe, title, **window):
    """A real process named exe owning one window; (process, handle)."""
    process = desk.start_process(exe)
    return process, desk.open_window(title, process=process, **window)


def attempts(desk, export, title):
    """How often the AutoIt library was asked to do `export` on `title`."""
    head = "%s title=%s " % (export, title)
    return sum(1 for line in desk.journal() if line.startswith(head))


# --- wait-and-retry window commands ------------------------------------------

class TestWindowCommands:
    def test_activate_and_is_active(self, zede, desk, log):
        _, notepad = app(desk, "notepad.exe", "Untitled - Notepad")
        app(desk, "calc.exe", "Calculator", active=True)

        assert zede.do_win_activate("Notepad") is True  # a part of the title is enough
        assert desk.foreground == notepad
        assert zede.do_win_is_active("Untitled - Notepad", waitfor=0) is True
        assert log() == ["do_win_activate :[Notepad]", "do_win_is_active:[Untitled - Notepad]"]

    def test_activate_waits_for_a_window_that_opens_later(self, zede, desk):
        process = desk.start_process("notepad.exe")
        opener = threading.Timer(0.6, desk.open_window, ("Report.txt - Notepad",),
                                 {"process": process})
        started = time.time()
        opener.start()
        try:
            assert zede.do_win_activate("Report.txt", waitfor=5) is True
        finally:
            opener.join()
        assert 0.5 <= time.time() - started < 3
        assert attempts(desk, "AU3_WinActivate", "Report.txt") >= 2
        assert desk.window(desk.foreground).title == "Report.txt - Notepad"

    @pytest.mark.parametrize("command, setup, check", [
        ("do_win_maximize", {}, lambda w, fg: w.maximized and fg == w.handle),
        ("do_win_minimize", {"active": True}, lambda w, fg: w.minimized and fg != w.handle),
        # SW_SHOWNOACTIVATE: shown in place, the focus stays where it was
        ("do_win_show", {"visible": False}, lambda w, fg: w.visible and fg != w.handle),
    ])
    def test_state_commands(self, zede, desk, command, setup, check):
        _, handle = app(desk, "notepad.exe", "Untitled - Notepad", **setup)
        if not setup.get("active"):
            app(desk, "calc.exe", "Calculator", active=True)
        # the window text is accepted and not used: this one matches no window's text
        assert getattr(zede, command)("Notepad", "no such text") is True
        assert check(desk.window(handle), desk.foreground)

    @pytest.mark.parametrize("command", ["do_win_close", "do_win_kill"])
    def test_close_and_kill_end_the_window_not_its_process(self, zede, desk, command):
        process, handle = app(desk, "notepad.exe", "Untitled - Notepad")
        _, other = app(desk, "calc.exe", "Calculator")

        assert getattr(zede, command)("Notepad") is True
        assert desk.window(handle) is None
        assert desk.window(other) is not None
        assert psutil.Process(process.pid).is_running()

    @pytest.mark.parametrize("command", ["do_win_close", "do_win_kill"])
    def test_close_and_kill_refuse_an_empty_title(self, zede, desk, log, command):
        _, handle = app(desk, "notepad.exe", "Untitled - Notepad")

        assert getattr(zede, command)("") is None
        assert desk.window(handle) is not None
        assert log()[-1] == "win_title is null"
        assert attempts(desk, "AU3_WinClose", "") + attempts(desk, "AU3_WinKill", "") == 0

    @pytest.mark.parametrize("command, export, message", [
        ("do_win_activate", "AU3_WinActivate", "do_win_activate error:[%s]"),
        ("do_win_maximize", "AU3_WinSetState", "window maximize error:[%s]"),
        ("do_win_minimize", "AU3_WinSetState", "do_win_minimize error:[%s]"),
        ("do_win_show", "AU3_WinSetState", "do_win_show error:[%s]"),
        ("do_win_close", "AU3_WinClose", "do_win_close error:[%s]"),
        ("do_win_kill", "AU3_WinKill", "do_win_kill error:[%s]"),
    ])
    def test_missing_window_times_out(self, zede, desk, log, command, export, message):
        app(desk, "notepad.exe", "Untitled - Notepad", active=True)
        started = time.time()
        with pytest.raises(zede.WinNotFoundError) as raised:
            getattr(zede, command)(MISSING, waitfor=0.3)
        # TRY_INTERVAL is 0.5: one pause, then the second attempt is past the limit
        assert 0.3 <= time.time() - started < 2.5
        assert attempts(desk, export, MISSING) == 2
        assert str(raised.value) == message % MISSING
        assert log()[-1] == message % MISSING

    def test_is_active_times_out_with_false(self, zede, desk, log):
        app(desk, "notepad.exe", "Untitled - Notepad")
        app(desk, "calc.exe", "Calculator", active=True)

        assert zede.do_win_is_active("Notepad", waitfor=0) is False
        assert attempts(desk, "AU3_WinActive", "Notepad") == 1
        assert log()[-1] == "do win is not active :[Notepad]"


# --- top-most query, move and display scale -----------------------------------

class TestMoveAndScale:
    @pytest.mark.parametrize("applied_dpi, expected", [(None, 1), (96, 1.0), (120, 1.25), (144, 1.5)])
    def test_get_reg_dpi(self, zede, desk, capsys, applied_dpi, expected):
        desk.set_registry_value("WheelScrollLines", "3")  # a value that does not match
        if applied_dpi is not None:
            desk.set_registry_value("AppliedDPI", applied_dpi)

        scale = zede.get_reg_dpi()
        assert scale == expected and type(scale) is type(expected)
        printed = capsys.readouterr().out
        # without the value, the end of the enumeration is printed, not raised
        assert bool(printed.strip()) == (applied_dpi is None)

    def test_move_on_a_scaled_display(self, zede, desk):
        desk.set_registry_value("AppliedDPI", 120)
        _, handle = app(desk, "notepad.exe", "Untitled - Notepad", active=True,
                        x=10, y=10, width=640, height=480)

        assert zede.do_win_move("Notepad", pos_x=300, pos_y=200) is True
        w = desk.window(handle)
        assert (w.x, w.y, w.width, w.height) == (240, 160, 640, 480)

    def test_move_activates_an_inactive_window_first(self, zede, desk):
        # do_win_is_active waits WAIT_FOR (5 s) before giving up on it
        _, handle = app(desk, "notepad.exe", "Untitled - Notepad")
        app(desk, "calc.exe", "Calculator", active=True)

        assert zede.do_win_move("Notepad", pos_x=-10, pos_y=35) is True
        w = desk.window(handle)
        assert desk.foreground == handle
        assert (w.x, w.y) == (-10, 35)  # no AppliedDPI value: scale 1

    @pytest.mark.parametrize("state", [{"minimized": True}, {"maximized": True}])
    def test_move_refuses_a_minimised_or_maximised_inactive_window(self, zede, desk, state):
        # The active Notepad satisfies the activation step; the state query
        # then names the first Notepad in Z order, which is not active.
        app(desk, "notepad.exe", "Report.txt - Notepad", active=True)
        _, blocked = app(desk, "notepad.exe", "Untitled - Notepad", x=50, y=60, **state)

        assert zede.do_win_move("Notepad", pos_x=300, pos_y=200) is False
        w = desk.window(blocked)
        assert (w.x, w.y) == (50, 60)
        assert attempts(desk, "AU3_WinMove", "Notepad") == 0

    def test_move_that_never_succeeds_times_out(self, zede, desk, log):
        # a blank title skips the activation; no window matches on an empty desktop
        with pytest.raises(zede.WinNotFoundError) as raised:
            zede.do_win_move("", pos_x=300, pos_y=200, waitfor=0)
        assert str(raised.value) == "do_win_move error:[]"
        assert log()[-1] == "do_win_move error:[]"

    def test_move_of_a_missing_window_fails_in_the_activation(self, zede, desk):
        with pytest.raises(zede.WinNotFoundError) as raised:
            zede.do_win_move(MISSING, pos_x=300, pos_y=200, waitfor=0)
        assert str(raised.value) == "do_win_activate error:[%s]" % MISSING
        assert attempts(desk, "AU3_WinMove", MISSING) == 0

    @pytest.mark.parametrize("title, expected", [
        ("Untitled - Notepad", True),
        ("Notepad", False),  # the whole title must be equal
        ("untitled - notepad", False),
        ("Calculator", False),
    ])
    def test_istop(self, zede, desk, title, expected):
        app(desk, "calc.exe", "Calculator")
        app(desk, "notepad.exe", "Untitled - Notepad", active=True)
        assert zede.do_win_istop(title) is expected

    def test_istop_names_the_always_on_top_window_of_another_process(self, zede, desk):
        app(desk, "notepad.exe", "Untitled - Notepad", active=True)
        app(desk, "robot.exe", "Robot Assistant", topmost=True)
        assert zede.do_win_istop("Robot Assistant") is True
        assert zede.do_win_istop("Untitled - Notepad") is False


# --- window and process inventory -------------------------------------------

class TestForegroundReport:
    def test_always_on_top_window_of_another_process_wins(self, zede, desk, log, capsys):
        app(desk, "notepad.exe", "Untitled - Notepad", active=True)
        robot, _ = app(desk, "robot.exe", "Robot Assistant", topmost=True)
        app(desk, "explorer.exe", "", topmost=True, resizable=False)  # above it: passed over

        assert zede.get_fore_window() == ["Robot Assistant", "robot.exe", robot.pid]
        assert log() == ["ready to execute[get_fore_window]", "end execute[get_fore_window]"]
        assert capsys.readouterr().out == "end execute[get_fore_window]\n"

    @pytest.mark.parametrize("robot_window", [
        None,  # only the shell's always-on-top windows
        {"minimized": True},
        {"enabled": False},
        {"visible": False},
    ])
    def test_otherwise_the_foreground_window(self, zede, desk, robot_window):
        notepad, _ = app(desk, "notepad.exe", "Untitled - Notepad", active=True)
        app(desk, "explorer.exe", "", topmost=True, resizable=False)
        app(desk, "explorer.exe", "Start", topmost=True)
        if robot_window is not None:
            app(desk, "robot.exe", "Robot Assistant", topmost=True, **robot_window)

        assert zede.get_fore_window() == ["Untitled - Notepad", "notepad.exe", notepad.pid]

    def test_shell_name_in_other_letter_case_is_another_process(self, zede, desk):
        app(desk, "notepad.exe", "Untitled - Notepad", active=True)
        other, _ = app(desk, "Explorer.EXE", "Shell Helper", topmost=True)
        assert zede.get_fore_window() == ["Shell Helper", "Explorer.EXE", other.pid]


class TestWindowInventory:
    def test_get_all_window_lists_qualifying_windows_in_z_order(self, zede, desk, log):
        notepad = desk.start_process("notepad.exe")
        calc = desk.start_process("calc.exe")
        shell = desk.start_process("explorer.exe")
        desk.open_window("Untitled - Notepad", process=notepad)
        desk.open_window("Untitled - Notepad", process=calc)  # same title, another process
        desk.open_window("Hidden", process=notepad, visible=False)
        desk.open_window("Fixed Dialog", process=notepad, resizable=False)
        desk.open_window("Minimised Dialog", process=calc, resizable=False, minimized=True)
        desk.open_window("Maximised Dialog", process=calc, resizable=False, maximized=True)
        desk.open_window("", process=notepad)
        desk.open_window("Documents", process=shell)

        assert zede.get_all_window() == [
            ["Documents", "explorer.exe", shell.pid],
            ["Maximised Dialog", "calc.exe", calc.pid],
            ["Minimised Dialog", "calc.exe", calc.pid],
            ["Untitled - Notepad", "calc.exe", calc.pid],
            ["Untitled - Notepad", "notepad.exe", notepad.pid],
        ]
        assert log() == ["ready to execute[get_all_window]", "end execute[get_all_window]"]

    def test_get_all_window_on_an_empty_desktop(self, zede, desk, log):
        assert zede.get_all_window() == []
        assert log() == ["ready to execute[get_all_window]", "end execute[get_all_window]"]

    def test_do_win_list_runs_the_script_and_removes_it(self, zede, desk, log):
        process = desk.start_process("notepad.exe")
        for title, visible in (("Untitled - Notepad", True), ("Hidden", False), ("", True),
                               ("two\nlines", True), ("Calculator", True)):
            desk.open_window(title, process=process, visible=visible)
        scripts = os.path.join(tempfile.gettempdir(), "vulo_*.au3")
        before = set(glob.glob(scripts))

        assert zede.do_win_list() == ",Calculator,two lines,Untitled - Notepad"
        assert set(glob.glob(scripts)) == before
        assert log() == ["win_title_list"]

    def test_do_win_list_on_an_empty_desktop(self, zede, desk):
        assert zede.do_win_list() == ""

    def test_do_win_list_passes_on_a_runner_that_cannot_start(self, zede, desk, monkeypatch):
        from vulo.base_native_ait import RunnerError
        monkeypatch.setenv("VULO_AUTOIT_RUNNER", "/nonexistent/AutoIt3.exe")
        scripts = os.path.join(tempfile.gettempdir(), "vulo_*.au3")
        before = set(glob.glob(scripts))
        with pytest.raises(RunnerError):
            zede.do_win_list()
        left = set(glob.glob(scripts)) - before
        for path in left:
            os.remove(path)
        assert len(left) == 1  # not cleaned up when the run fails

    def test_get_win_list_string_refuses_bytes_that_are_not_utf8(self, zede):
        with pytest.raises(UnicodeDecodeError):
            zede.get_win_list_string(b",caf\xe9")


class TestScriptRunner:
    """The host package's runner with the AutoIt interpreter behind it."""

    def run(self, text=None, raw=None):
        from vulo import base_native_ait as nit
        path = nit.gen_au3_file(text) if raw is None else None
        if path is None:
            fd, path = tempfile.mkstemp(prefix="vulo_", suffix=".au3")
            with os.fdopen(fd, "wb") as handle:
                handle.write(raw)
        try:
            return nit.run_autoit(path)
        finally:
            nit.cleanup(path)

    def test_window_list_script(self, zede, desk):
        process = desk.start_process("notepad.exe")
        desk.open_window("Untitled - Notepad", process=process)
        desk.open_window("Hidden", process=process, visible=False)
        desk.open_window("计算器", process=process)
        script = zede.pack_au3_data()
        assert len(script) == 240 and len(script.split("\n")) == 9

        assert self.run(script) == (0, "", ",计算器,Untitled - Notepad".encode("utf-8"))

    @pytest.mark.parametrize("text, words", [
        ("Local $aList = WinList()\nFor $i = 1 To $aList[0][0]\nConsoleWrite($i)\n", ["line 2", "Next"]),
        ("ConsoleWrite('a')\nMsgBox(0, 'x', 'y')\n", ["line 2", "MsgBox"]),
        ("Local $a = WinList()\nConsoleWrite($a[5][0])\n", ["line 2", "out of range"]),
    ])
    def test_script_errors_are_reported_with_their_line(self, desk, text, words):
        status, error, output = self.run(text)
        assert status == 1 and output == b""
        for word in words:
            assert word in error

    def test_script_that_is_not_utf8(self, desk):
        status, error, output = self.run(raw=b"ConsoleWrite('\xff')\n")
        assert status == 2 and "UTF-8" in error and output == b""

    def test_script_that_runs_too_long_is_killed(self, desk, monkeypatch):
        from vulo.base_native_ait import RunnerTimeout
        monkeypatch.setenv("VULO_AUTOIT_TIMEOUT", "1")
        started = time.time()
        with pytest.raises(RunnerTimeout):
            self.run("For $i = 1 To 1e15\nNext\n")
        assert time.time() - started < 10
        assert not psutil.Process().children(recursive=True)


class TestProcessClose:
    def test_every_process_of_the_name_ends_and_no_other(self, zede, desk, log, tmp_path):
        first, first_window = app(desk, "notepad.exe", "Untitled - Notepad")
        second, second_window = app(desk, "notepad.exe", "Notes.txt - Notepad")
        calc, calc_window = app(desk, "calc.exe", "Calculator")
        # a notepad.exe the desktop did not start
        program = str(tmp_path / "notepad.exe")
        shutil.copy(shutil.which("sleep"), program)
        outsider = subprocess.Popen([program, "60"])
        try:
            assert psutil.Process(outsider.pid).name() == "notepad.exe"

            assert zede.do_process_close(pcocess="notepad.exe") is None
            assert gone(first.pid) and gone(second.pid)
            assert desk.window(first_window) is None and desk.window(second_window) is None
            assert psutil.Process(calc.pid).is_running() and desk.window(calc_window) is not None
            assert outsider.poll() is None
            closes = [line for line in desk.journal() if line.startswith("AU3_ProcessClose")]
            assert len(closes) == 2
            assert log() == ["Ready to close the application"]

            # by id: only the desktop's processes are found
            assert zede.do_process_close(pcocess=str(outsider.pid)) is None
            assert zede.do_process_close(pcocess="notepad.exe") is None
            assert outsider.poll() is None
        finally:
            outsider.kill()
            outsider.wait()

    def test_by_process_id(self, zede, desk):
        calc, _ = app(desk, "calc.exe", "Calculator")
        other, _ = app(desk, "calc.exe", "Calculator")
        assert zede.do_process_close(str(calc.pid)) is None
        assert gone(calc.pid)
        assert psutil.Process(other.pid).is_running()


# --- session and desktop control ----------------------------------------------

@pytest.fixture
def account(desk):
    password = "Pa55 w&rd"
    desk.set_account(user="robot", domain="SIMHOST", password=password)
    return password


class TestLocalLock:
    def test_lock_screen_then_is_screen_locked(self, zede, desk):
        assert zede.is_screen_locked() == 0
        assert zede.lock_screen() is True
        assert zede.is_screen_locked() == 1
        assert desk.session().locked and desk.session().lock_count == 1

    @pytest.mark.parametrize("right, result", [(True, 1), (False, 0)])
    def test_unlock_screen(self, zede, desk, encrypt, account, log, right, result):
        zede.lock_screen()
        stored = encrypt.encrypt(account if right else account + "x")

        assert zede.unlock_screen("robot", stored) == result
        assert zede.is_screen_locked() == 1 - result
        assert not any(account in line for line in log() + desk.journal())

    def test_unlock_screen_refuses_a_password_that_is_not_stored_form(self, zede, desk, encrypt,
                                                                       account):
        zede.lock_screen()
        with pytest.raises(encrypt.DecryptError):
            zede.unlock_screen("robot", account)
        assert desk.locked


class TestRemoteUnlock:
    # every character that a query would otherwise change, and a percent escape
    PASSWORD = "a&b #c+d%41 e%"

    @pytest.fixture
    def received(self, simhost, desk, monkeypatch):
        """The passwords the server was asked to check, in order."""
        server = simhost.server
        seen = []

        def check(user, password, domain):
            seen.append(password)
            return desk.check_account(user, password, domain)

        monkeypatch.setattr(server, "session", SessionCallbacks(check, desk.unlock))
        return seen

    def test_server_gets_the_password_intact_and_unlocks(self, zede, desk, simhost, encrypt,
                                                         received, log):
        desk.set_account(user="robot", domain="SIMHOST", password=self.PASSWORD)
        desk.lock()
        first = len(simhost.server.requests)

        assert zede.unlock_screen_remote(upass=encrypt.encrypt(self.PASSWORD), addr="10.1.2.3",
                                         try_interval=0.1, waitfor=10) is True
        assert received == [self.PASSWORD]
        assert not desk.locked
        records = simhost.server.requests[first:]
        assert len(records) == 1
        assert records[0]["answer"] == {"status": "0"}
        assert records[0]["fields"] == {
            "msg_type": "rpa", "a": "conn_desk", "agent_no": simhost.server.agent_uuid,
            "user_name": "robot", "user_pass": MASK, "addr": "10.1.2.3", "port": "3389",
            "scale": "100", "resolution": "widthXheight", "timeout": "60", "user_domain": "SIMHOST",
        }
        assert log() == ["Has sent a screen request", "The screen is now unlocked"]

    def test_refused_password_ends_with_the_timeout(self, zede, desk, simhost, encrypt,
                                                    received, log):
        desk.set_account(user="robot", domain="SIMHOST", password=self.PASSWORD)
        desk.lock()
        first = len(simhost.server.requests)
        started = time.time()

        with pytest.raises(Exception) as raised:
            zede.unlock_screen_remote(upass=encrypt.encrypt("not it"), try_interval=0.2, waitfor=1)
        assert type(raised.value) is Exception and raised.value.args == ()
        assert 1 <= time.time() - started < 5
        answers = [r["answer"]["status"] for r in simhost.server.requests[first:]]
        assert len(answers) >= 2 and set(answers) == {"1"}
        assert set(received) == {"not it"}
        assert desk.locked
        assert log()[-1] == "Operation timeout"

    def test_unlocked_screen_needs_no_request(self, zede, desk, simhost, encrypt, received):
        first = len(simhost.server.requests)
        assert zede.unlock_screen_remote(upass=encrypt.encrypt(self.PASSWORD)) is True
        assert len(simhost.server.requests) == first and received == []


class TestInputLockAndSubtitles:
    @pytest.mark.parametrize("args, kwargs, expected", [
        ((), {}, (1, 0)),
        ((0, 30), {}, (0, 30)),
        ((), {"timeout": 5}, (1, 5)),
        ((4,), {}, (4, 0)),
    ])
    def test_oper_lock(self, zede, desk, args, kwargs, expected):
        assert zede.oper_lock(*args, **kwargs) is None
        lock = desk.input_lock()
        assert (lock.tip_show, lock.timeout, lock.count) == expected + (1,)

    def test_oper_lock_refuses_a_value_without_native_form(self, zede, desk):
        with pytest.raises(ctypes.ArgumentError):
            zede.oper_lock(1.5)
        assert desk.input_lock().count == 0

    def test_subtitle_with_chinese_text_is_on_the_board(self, zede, desk):
        before = datetime.datetime.now().replace(microsecond=0)
        assert zede.send_subtitle_json("机器人正在处理发票", fontsize=36, fontcolor="FF0000",
                                       position=4) is None
        after = datetime.datetime.now()

        [shown] = desk.subtitles()
        assert (shown.captext, shown.font, shown.fontsize, shown.fontcolor, shown.position,
                shown.type) == ("机器人正在处理发票", "宋体", 36, "FF0000", 4, 0)
        assert before <= datetime.datetime.strptime(shown.dtime, "%Y-%m-%d %H:%M:%S") <= after

    def test_subtitles_keep_quotes_and_line_breaks_and_clear(self, zede, desk):
        zede.send_subtitle_json('say "hi"\nnow')
        zede.send_subtitle_json("第二行", rpa_type=1)
        assert [(s.captext, s.type) for s in desk.subtitles()] == [('say "hi"\nnow', 0), ("第二行", 1)]

        zede.send_subtitle_json("", clear="1")
        assert desk.subtitles() == []

    def test_subtitle_that_has_no_json_form_reaches_no_board(self, zede, desk):
        with pytest.raises(TypeError):
            zede.send_subtitle_json("x", font=b"SimSun")
        assert desk.subtitles() == []
        assert not any(line.startswith("sendSubtitleJson") for line in desk.journal())


# --- the demo and its pictures ------------------------------------------------

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class TestDemo:
    def test_demo_calls_every_function_and_leaves_no_process(self, zede, tmp_path):
        out = tmp_path / "demo"
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(
            [os.path.dirname(zede.__file__), REPO] + [p for p in [env.get("PYTHONPATH")] if p])
        done = subprocess.run([sys.executable, "-m", "simhost", "run", "examples/demo.py",
                               "--out", str(out)],
                              cwd=REPO, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)
        printed = done.stdout.decode("utf-8")
        assert done.returncode == 0, printed + done.stderr.decode("utf-8", "replace")

        with open(str(out / "transcript.txt"), encoding="utf-8") as handle:
            assert handle.read() == printed
        assert "functions called: 22 of 22\n" in printed
        assert "Sesame &#+% 42" not in printed and "v1:" not in printed
        assert "<encrypted>" in printed
        pids = [int(line.split()[-3]) for line in printed.splitlines()
                if line.startswith("     process ")]
        assert len(pids) == 5 and all(gone(pid) for pid in pids)
        pictures = sorted(p.name for p in out.glob("*.png"))
        try:
            import PIL  # noqa: F401
        except ImportError:
            assert pictures == []
        else:
            assert len(pictures) == 9 and pictures[0] == "01-windows-open.png"
            for name in pictures:
                assert (out / name).read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.fixture
def picture():
    pytest.importorskip("PIL")
    from simhost import picture as module
    return module


class TestPicture:
    def pixel(self, picture, path, x, y):
        from PIL import Image
        with Image.open(path) as image:
            return image.convert("RGB").getpixel((x, y + picture.CAPTION_HEIGHT))

    def test_windows_title_bars_maximised_and_lock(self, picture, desk, tmp_path):
        process = desk.start_process("notepad.exe")
        desk.open_window("Front", process=process, x=100, y=100, width=300, height=200, active=True)
        desk.open_window("Back", process=process, x=600, y=100, width=300, height=200)
        desk.open_window("Down", process=process, minimized=True)
        desk.open_window("Off screen", process=process, x=-5000, y=9000, width=0, height=0)
        path = str(tmp_path / "a.png")
        picture.render(desk, path, caption="windows")
        assert self.pixel(picture, path, 280, 105) == picture.ACTIVE_BAR
        assert self.pixel(picture, path, 780, 105) == picture.INACTIVE_BAR

        desk.open_window("Full", process=process, x=500, y=500, width=10, height=10,
                         maximized=True, active=True)
        picture.render(desk, path)
        assert self.pixel(picture, path, 640, 14) == picture.ACTIVE_BAR  # fills the work area

        desk.lock()
        picture.render(desk, path)
        assert sum(self.pixel(picture, path, 640, 14)) < 90

    def test_characters_no_font_has_are_boxes(self, picture):
        from PIL import Image, ImageDraw
        fonts = picture.Fonts((None, None, None))
        image = Image.new("L", (120, 60), 0)
        width = fonts.draw(ImageDraw.Draw(image), (4, 4), "中文", 30, 255)
        assert width > 0 and image.getbbox() is not None
        assert fonts.fit("字幕" * 50, 14, 100).endswith("...")
