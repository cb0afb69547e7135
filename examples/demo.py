"""A robot at work on a fresh simulated desktop, with every one of zede's 22
functions: it looks at the windows, activates, maximises, minimises, shows
and moves them on a display scaled to 125 %, shows a subtitle, freezes
input, locks the screen and unlocks it locally and through the robot's
server, then kills and closes windows and closes a process.

    python3 -m simhost run examples/demo.py [--out DIR]

It prints a transcript (each call, its arguments, its result or exception,
and what the module logged and printed), writes it to DIR/transcript.txt,
and draws the desktop after chosen steps to DIR/NN-name.png (Pillow is
needed for the pictures).  DIR defaults to <repo>/out/demo.
"""
import argparse
import contextlib
import glob
import io
import logging
import os
import sys
import time

import psutil

from simhost.desktop import WS_EX_TOPMOST, WS_VISIBLE, Desktop
from vulo import encrypt

import zede

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FUNCTIONS = (
    "do_win_activate", "do_win_is_active", "do_win_maximize", "do_win_minimize", "do_win_close",
    "do_win_kill", "pack_au3_data", "do_win_list", "get_win_list_string", "do_process_close",
    "lock_screen", "get_reg_dpi", "unlock_screen", "unlock_screen_remote", "is_screen_locked",
    "oper_lock", "send_subtitle_json", "do_win_show", "do_win_istop", "do_win_move",
    "get_fore_window", "get_all_window",
)
WS_POPUP = 0x80000000
# Every character that a URL would otherwise change, and a blank.
PASSWORD = "Sesame &#+% 42"


class Secret(object):
    """An argument shown as <encrypted> and passed as what it holds."""

    def __init__(self, value):
        self.value = value

    def __repr__(self):
        return "<encrypted>"


class Records(logging.Handler):
    def __init__(self):
        logging.Handler.__init__(self, logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append(record)

    def take(self):
        taken, self.records = self.records, []
        return taken


class Transcript(object):
    """Lines on standard output and in transcript.txt; no clear password
    ever reaches either."""

    def __init__(self, path, secrets):
        self.path = path
        self.secrets = [s for s in secrets if s]
        self.handle = open(path, "w", encoding="utf-8")

    def say(self, line=""):
        for secret in self.secrets:
            line = line.replace(secret, "******")
        out = sys.stdout
        out.write(line + "\n")
        out.flush()
        self.handle.write(line + "\n")
        self.handle.flush()

    def close(self):
        self.handle.close()


def _shown(value, limit=400):
    text = repr(value)
    return text if len(text) <= limit else text[:limit] + "..."


class Robot(object):
    def __init__(self, desktop, out, transcript, painter):
        self.desktop = desktop
        self.out = out
        self.t = transcript
        self.painter = painter
        self.pictures = []
        self.used = set()
        self.count = 0
        self.module_log = Records()
        self.server_log = Records()
        for name, handler, level in (("zede", self.module_log, logging.DEBUG),
                                     ("simhost.mainserver", self.server_log, logging.INFO)):
            logger = logging.getLogger(name)
            logger.setLevel(level)
            logger.addHandler(handler)

    def section(self, title):
        self.t.say("")
        self.t.say("== %s ==" % title)

    def note(self, text):
        self.t.say("     desktop  " + text)

    def call(self, name, *args, **kwargs):
        """zede.<name>(*args, **kwargs), written to the transcript; returns
        the result, or the exception that the call raised."""
        shown = [_shown(a) for a in args] + ["%s=%s" % (k, _shown(v)) for k, v in kwargs.items()]
        self.count += 1
        self.used.add(name)
        self.t.say("")
        self.t.say("[%2d] zede.%s(%s)" % (self.count, name, ", ".join(shown)))
        real_args = [a.value if isinstance(a, Secret) else a for a in args]
        real_kwargs = dict((k, v.value if isinstance(v, Secret) else v) for k, v in kwargs.items())
        self.module_log.take()
        self.server_log.take()
        printed = io.StringIO()
        started = time.time()
        outcome = None
        failure = None
        with contextlib.redirect_stdout(printed):
            try:
                outcome = getattr(zede, name)(*real_args, **real_kwargs)
            except Exception as exc:
                failure = exc
        elapsed = time.time() - started
        for record in self.module_log.take():
            self.t.say("     log      %-5s %s" % (record.levelname, record.getMessage()))
        for line in printed.getvalue().splitlines():
            self.t.say("     printed  " + line)
        for record in self.server_log.take():
            self.t.say("     server   " + record.getMessage())
        if failure is not None:
            self.t.say("     raised   %s(%s)   (%.2f s)" % (type(failure).__name__,
                                                            _shown(str(failure)), elapsed))
            return failure
        if isinstance(outcome, str) and "\n" in outcome:
            lines = outcome.split("\n")
            self.t.say("     ->       a text of %d characters in %d lines   (%.2f s)"
                       % (len(outcome), len(lines), elapsed))
            for line in lines:
                self.t.say("              | " + line)
        else:
            self.t.say("     ->       %s   (%.2f s)" % (_shown(outcome), elapsed))
        return outcome

    def picture(self, name, caption, marks=()):
        number = len(self.pictures) + 1
        filename = "%02d-%s.png" % (number, name)
        path = os.path.join(self.out, filename)
        if self.painter is None:
            return
        self.painter(self.desktop, path, "%02d   %s" % (number, caption), marks)
        self.pictures.append(filename)
        self.t.say("     picture  " + filename)

    # what the desktop says about itself

    def where(self, handle):
        w = self.desktop.window(handle)
        if w is None:
            return "gone"
        state = []
        if not w.visible:
            state.append("hidden")
        if w.minimized:
            state.append("minimised")
        if w.maximized:
            state.append("maximised")
        if self.desktop.foreground == handle:
            state.append("foreground")
        return "at %d,%d size %dx%d%s" % (w.x, w.y, w.width, w.height,
                                          (", " + ", ".join(state)) if state else "")


def find_painter(transcript):
    try:
        from simhost.picture import Fonts, render
    except ImportError as exc:
        transcript.say("pictures: skipped (%s; pip install Pillow)" % exc)
        return None
    fonts = Fonts()
    transcript.say("pictures: drawn with %s" % fonts.describe())
    return lambda desktop, path, caption, marks: render(desktop, path, caption=caption, fonts=fonts,
                                                        marks=marks)


def out_dir(given):
    if not given:
        return os.path.join(REPO, "out", "demo")
    if os.path.isabs(given):
        return given
    # The launcher runs scripts in the robot's bin folder; a relative path
    # means the folder the command was given in.
    origin = os.environ.get("PWD")
    return os.path.abspath(os.path.join(origin if origin and os.path.isdir(origin) else REPO, given))


def main(argv=None):
    parser = argparse.ArgumentParser(prog="examples/demo.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", help="folder for transcript.txt and the pictures "
                                      "(default: <repo>/out/demo)")
    options = parser.parse_args(argv)
    out = out_dir(options.out)
    os.makedirs(out, exist_ok=True)
    for old in glob.glob(os.path.join(out, "[0-9][0-9]-*.png")):
        os.remove(old)

    t = Transcript(os.path.join(out, "transcript.txt"), [PASSWORD])
    try:
        t.say("zede demo on a fresh simulated desktop")
        t.say("module:   %s" % zede.__file__)
        t.say("python:   %s" % sys.version.split()[0])
        t.say("output:   %s" % out)
        painter = find_painter(t)
        robot = Robot(Desktop.attach(), out, t, painter)
        run(robot)
    finally:
        t.close()
    return 0


def run(robot):
    desk = robot.desktop
    say = robot.t.say
    call = robot.call

    robot.section("Opening windows")
    desk.set_account(user="robot", domain="SIMHOST", password=PASSWORD)
    say("     account  SIMHOST\\robot, password of %d characters with & # + %% and a blank"
        % len(PASSWORD))
    stored = Secret(encrypt.encrypt(PASSWORD))
    wrong = Secret(encrypt.encrypt("open sesame"))
    say("     stored   the password as vulo.encrypt makes it: <encrypted>")
    desk.set_registry_value("AppliedDPI", 120)
    say("     registry HKCU\\Control Panel\\Desktop\\WindowMetrics AppliedDPI = 120 (125 %)")
    shell = desk.start_process("explorer.exe")
    notepad = desk.start_process("notepad.exe")
    notes = desk.start_process("notepad.exe")
    calc = desk.start_process("calc.exe")
    assistant = desk.start_process("robot.exe")
    for p in (shell, notepad, notes, calc, assistant):
        say("     process  %-12s pid %-7d (psutil: %s)" % (p.name, p.pid, psutil.Process(p.pid).name()))
    windows = {}
    windows["taskbar"] = desk.open_window("", process=shell, style=WS_POPUP | WS_VISIBLE,
                                          exstyle=WS_EX_TOPMOST, x=0, y=760, width=1280, height=40)
    windows["untitled"] = desk.open_window(
        "Untitled - Notepad", process=notepad, x=40, y=40, width=600, height=400,
        text="Invoices to file:\n- INV-2041, Harbor Supplies: 1,240.00\n"
             "- INV-2042, Northwind Traders: 310.50\n- INV-2043, 发票三号: 88.00")
    windows["notes"] = desk.open_window(
        "Notes.txt - Notepad", process=notes, x=220, y=180, width=560, height=340,
        text="Remember: the robot works through the invoice list at 9:00.")
    windows["calc"] = desk.open_window("Calculator", process=calc, x=840, y=60, width=340,
                                       height=440, text="1,639.50")
    windows["assistant"] = desk.open_window(
        "Robot Assistant", process=assistant, topmost=True, resizable=False,
        x=940, y=540, width=320, height=170, text="Working on: monthly invoices\nStep 1 of 5")
    desk.foreground = windows["notes"]
    for key in ("untitled", "notes", "calc", "assistant", "taskbar"):
        w = desk.window(windows[key])
        say("     window   %-22r %-12s %s" % (w.title, desk_name(desk, w.pid), robot.where(w.handle)))
    robot.picture("windows-open", "Windows open: two Notepads, Calculator, Robot Assistant on top")

    robot.section("What is on the screen")
    call("do_win_list")
    call("pack_au3_data")
    call("get_win_list_string", b"  ,Robot Assistant\r\n,Calculator\n")
    call("get_all_window")
    say("     desktop  the taskbar (no title) and Robot Assistant (fixed size) are not listed")
    call("get_fore_window")
    say("     desktop  focus is on %r; the always-on-top window of robot.exe is reported"
        % desk.window(desk.foreground).title)
    call("do_win_istop", "Robot Assistant")
    call("do_win_istop", "Notes.txt - Notepad")

    robot.section("Window commands")
    call("do_win_activate", "Untitled - Notepad")
    call("do_win_is_active", "Untitled")
    call("do_win_maximize", "Untitled - Notepad")
    robot.note("'Untitled - Notepad' " + robot.where(windows["untitled"]))
    robot.picture("notepad-maximised", "do_win_maximize('Untitled - Notepad')")
    call("do_win_minimize", "Notes.txt")
    robot.note("'Notes.txt - Notepad' " + robot.where(windows["notes"]))
    robot.picture("notes-minimised", "do_win_minimize('Notes.txt'): a button on the taskbar")
    call("do_win_show", "Notes.txt")
    robot.note("'Notes.txt - Notepad' " + robot.where(windows["notes"])
               + " (shown without taking the focus)")
    call("do_win_activate", "Paint", waitfor=1)

    robot.section("Moving a window on a display scaled to 125 %")
    call("get_reg_dpi")
    before = desk.window(windows["calc"])
    call("do_win_activate", "Calculator")
    call("do_win_move", "Calculator", pos_x=300, pos_y=200)
    robot.note("'Calculator' %s: 300,200 physical pixels / 1.25" % robot.where(windows["calc"]))
    robot.picture("calculator-moved", "do_win_move('Calculator', pos_x=300, pos_y=200) at 125 %",
                  [(before.x, before.y, before.width, before.height,
                    "Calculator was at %d,%d" % (before.x, before.y))])

    robot.section("Subtitle and input lock")
    call("send_subtitle_json", "机器人正在处理第 3 张发票（共 5 张）", fontsize=30, fontcolor="FFD700")
    board = desk.subtitles()
    robot.note("board: %s" % ", ".join("%r (%s, %g, #%s)" % (s.captext, s.font, s.fontsize, s.fontcolor)
                                       for s in board))
    robot.picture("subtitle", "send_subtitle_json(): a Chinese subtitle at the bottom")
    call("oper_lock", 2, 30)
    lock = desk.input_lock()
    robot.note("input locked: notice corner %d, timeout %d" % (lock.tip_show, lock.timeout))
    robot.picture("input-locked", "oper_lock(2, 30): the notice at the top right")

    robot.section("Screen lock, unlocked locally and through the server")
    call("lock_screen")
    call("is_screen_locked")
    robot.picture("screen-locked", "lock_screen()")
    call("unlock_screen", "robot", wrong)
    robot.note("session %s after the wrong password" % ("locked" if desk.locked else "unlocked"))
    call("unlock_screen", "robot", stored)
    robot.note("session %s" % ("locked" if desk.locked else "unlocked"))
    call("is_screen_locked")
    call("lock_screen")
    call("unlock_screen_remote", upass=stored, addr="127.0.0.1", try_interval=0.5, waitfor=30)
    robot.note("session %s (%d locks so far)" % ("locked" if desk.locked else "unlocked",
                                                 desk.session().lock_count))
    robot.picture("unlocked-remotely", "unlock_screen_remote(): the server unlocked the session")

    robot.section("Closing")
    call("do_win_kill", "Robot Assistant")
    call("get_fore_window")
    robot.note("only the shell's taskbar is on top now: the foreground window is reported")
    call("do_win_close", "Notes.txt")
    robot.note("'Notes.txt - Notepad' %s; its notepad.exe pid %d %s"
               % (robot.where(windows["notes"]), notes.pid,
                  "still runs" if psutil.pid_exists(notes.pid) else "has ended"))
    call("do_win_close", "")
    call("do_process_close", pcocess="notepad.exe")
    for p in (notepad, notes):
        robot.note("notepad.exe pid %d %s" % (p.pid, "still runs" if psutil.pid_exists(p.pid)
                                              else "has ended"))
    robot.note("Notepad windows: %s, %s" % (robot.where(windows["untitled"]),
                                            robot.where(windows["notes"])))
    call("send_subtitle_json", "", clear="1")
    call("get_all_window")
    robot.picture("closed", "Robot Assistant killed, Notepads closed, the board cleared")

    robot.section("Done")
    missing = [name for name in FUNCTIONS if name not in robot.used]
    say("functions called: %d of %d%s" % (len(robot.used & set(FUNCTIONS)), len(FUNCTIONS),
                                          ("; not called: " + ", ".join(missing)) if missing else ""))
    say("calls made: %d" % robot.count)
    if robot.pictures:
        say("pictures: " + ", ".join(robot.pictures))
    say("transcript: " + robot.t.path)


def desk_name(desk, pid):
    for p in desk.processes():
        if p.pid == pid:
            return p.name
    return "pid %d" % pid


if __name__ == "__main__":
    sys.exit(main())
