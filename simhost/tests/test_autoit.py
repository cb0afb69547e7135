"""The AutoIt interpreter and its command-line runner."""

import os
import shlex
import subprocess
import sys
from pathlib import Path

import pytest

from simhost.autoit import ScriptError, run_script, runner_command

REPO = Path(__file__).resolve().parents[2]

WINDOW_LIST_SCRIPT = "\n".join([
    "#include <MsgBoxConstants.au3>",
    "Local $str = ''",
    "Local $aList = WinList()",
    "For $i = 1 To $aList[0][0]",
    "  If $aList[$i][0] <> '' And BitAND(WinGetState($aList[$i][1]), 2) Then",
    "      $str = $str &','& $aList[$i][0]",
    "  EndIf",
    "Next",
    "ConsoleWrite($str)",
])

# AutoIt state bits
EXISTS, VISIBLE, ENABLED, ACTIVE, MINIMISED, MAXIMISED = 1, 2, 4, 8, 16, 32
SHOWN = EXISTS | VISIBLE | ENABLED
HIDDEN = EXISTS | ENABLED


class MemoryDesktop(object):
    """Windows as (title, state) in Z order, top first; handles are given
    out from 0x10010 upwards."""

    def __init__(self, windows):
        self.windows = [(title, 0x10010 + 2 * n, state)
                        for n, (title, state) in enumerate(windows)]
        self.state_queries = []

    def list_windows(self):
        return [(title, handle) for title, handle, _ in self.windows]

    def window_state(self, handle):
        self.state_queries.append(handle)
        for _, known, state in self.windows:
            if known == handle:
                return state
        return 0


def run(source, windows=()):
    desktop = MemoryDesktop(windows)
    out = bytearray()
    run_script(source, desktop.list_windows, desktop.window_state, out.extend)
    return bytes(out)


def test_window_list_script_is_the_one_the_module_hands_over():
    assert len(WINDOW_LIST_SCRIPT) == 240


@pytest.mark.parametrize("windows, expected", [
    ([], b""),
    ([("Hidden one", HIDDEN), ("Hidden two", EXISTS)], b""),
    ([("", SHOWN), ("", SHOWN | ACTIVE)], b""),
    ([("A", SHOWN | ACTIVE), ("B", SHOWN)], b",A,B"),
    ([("B", SHOWN), ("tool", HIDDEN), ("", SHOWN), ("A", SHOWN | MINIMISED)], b",B,A"),
    ([("Save as, please", SHOWN), ("Max", SHOWN | MAXIMISED)], b",Save as, please,Max"),
    ([("Über 窗口 ✓", SHOWN)], ",Über 窗口 ✓".encode("utf-8")),
    # Blanks and quotes are plain title characters.
    ([(" ", SHOWN), ("a'b\"c", SHOWN)], b", ,a'b\"c"),
])
def test_window_list_script(windows, expected):
    assert run(WINDOW_LIST_SCRIPT, windows) == expected


def test_window_list_asks_state_only_for_titled_windows():
    desktop = MemoryDesktop([("", SHOWN), ("A", HIDDEN), ("", HIDDEN), ("B", SHOWN)])
    run_script(WINDOW_LIST_SCRIPT, desktop.list_windows, desktop.window_state,
               bytearray().extend)
    # "And" does not evaluate its right side when the left is false.
    assert desktop.state_queries == [0x10012, 0x10016]


@pytest.mark.parametrize("source, expected", [
    # keywords, function and variable names ignore case
    ("local $X = 'a'\nfor $I = 1 to 3 step 1\nCONSOLEWRITE($x & $i)\nnext", "a1a2a3"),
    ("For $i = 3 To 1 Step -1\nConsoleWrite($i)\nNext", "321"),
    ("For $i = 0 To 1 Step 0.25\nConsoleWrite($i & ' ')\nNext", "0 0.25 0.5 0.75 1 "),
    ("For $i = 1 To 0\nConsoleWrite('never')\nNext\nConsoleWrite('done')", "done"),
    # the body cannot stretch the loop by moving its variable
    ("For $i = 1 To 3\n$i = 0\nConsoleWrite('x')\nNext", "xxx"),
    # texts compare without case with = and <>, with case with ==
    ("If 'abc' <> 'ABC' Then\nConsoleWrite('ne')\nElse\nConsoleWrite('eq')\nEndIf", "eq"),
    ("ConsoleWrite(('abc' = 'ABC') & ('abc' == 'ABC') & ('Ä' = 'ä'))", "TrueFalseTrue"),
    ("ConsoleWrite((10 = '10') & ('2' < '10') & (2 < '10') & ('b' > 'A'))",
     "TrueFalseTrueTrue"),
    # Not binds tighter than comparison
    ("ConsoleWrite((Not 1 = 2) & (Not (1 = 2)))", "FalseTrue"),
    ("ConsoleWrite(1 + 2 * 3 & 2 ^ 3 - 1 & (1 + 2) * 3)", "779"),
    ("ConsoleWrite(1 < 2 And 3 < 2 Or 1)", "True"),
    # truthiness: empty text and 0 are false, any other text is true
    ("If '0' Then ConsoleWrite('a')\nIf '' Then ConsoleWrite('b')\n"
     "If 0 Then ConsoleWrite('c')\nIf -0.5 Then ConsoleWrite('d')", "ad"),
    ("ConsoleWrite(1/2 & ' ' & 4/2 & ' ' & 1/3 & ' ' & 1/0 & ' ' & -7)",
     "0.5 2 0.333333333333333 1.#INF -7"),
    ("ConsoleWrite(('12abc' + 1) & ' ' & ('abc' * 2) & ' ' & ('0x10' + 0) & ' ' & -'3')",
     "13 0 16 -3"),
    ("ConsoleWrite(BitAND(7, 2) & BitAND(-1, 0xFF) & BitAND(6, 3, 2) & BitAND('3', 1.9))",
     "225521"),
    ("ConsoleWrite('it''s' & \"say \"\"hi\"\"\" & '')", "it'ssay \"hi\""),
    ("Local $a = 1, $b, $c = $a + 1 ; a comment 'with quotes'\n"
     "$b &= 'x'\n$c += 5\nConsoleWrite($a & '|' & $b & '|' & $c)", "1|x|7"),
    ("Local $n = 2\nIf $n = 1 Then\nConsoleWrite('one')\nElseIf $n = 2 Then\n"
     "ConsoleWrite('two')\nElse\nConsoleWrite('many')\nEndIf", "two"),
    # a false left side of And leaves the right side unevaluated
    ("If 0 And $undeclared Then ConsoleWrite('x')\nConsoleWrite('ok')", "ok"),
    ("#include-once\n#include \"Other.au3\"\r\nConsoleWrite('crlf')\r", "crlf"),
    ("\ufeffConsoleWrite(True & False)", "TrueFalse"),
])
def test_language(source, expected):
    assert run(source).decode("utf-8") == expected


def test_handles_print_as_hex_and_count_is_a_number():
    out = run("Local $w = WinList()\nConsoleWrite($w[0][0] + 1 & ' ' & $w[1][1])",
              [("A", SHOWN)])
    assert out == b"2 0x00010010"


def test_window_that_vanished_has_state_zero():
    source = "Local $w = WinList()\nConsoleWrite(WinGetState($w[1][1]))"
    desktop = MemoryDesktop([("A", SHOWN)])
    out = bytearray()
    run_script(source, desktop.list_windows, lambda handle: None, out.extend)
    assert out == b"0"


@pytest.mark.parametrize("source, line, message", [
    ("Local $a = (1 + \nConsoleWrite($a)", 1, "expected a value"),
    ("ConsoleWrite('x') ConsoleWrite('y')", 1, "unexpected 'ConsoleWrite'"),
    ("Local $a = 1\nMsgBox(0, 'a', 'b')", 2, "unknown function 'MsgBox'"),
    ("For $i = 1 To 3\nConsoleWrite($i)", 1, "'For' without a matching 'Next'"),
    ("If 1 Then\nConsoleWrite(1)", 1, "'If' without a matching 'EndIf'"),
    # (line numbers in messages count the line put in front of each case)
    ("For $i = 1 To 2\nIf $i Then\nConsoleWrite($i)\nNext", 4,
     "'Next' found while the 'If' of line 3 is not closed"),
    ("EndIf", 1, "'EndIf' without a matching 'If'"),
    ("ConsoleWrite('abc)", 1, "unterminated string"),
    ("ConsoleWrite(1, 2)", 1, "ConsoleWrite() takes 1 argument, got 2"),
    ("Local $w = WinList('Notepad')", 1, "filtering by title or text is not supported"),
    ("#RequireAdmin\nConsoleWrite(1)", 1, "unsupported directive '#RequireAdmin'"),
    ("While 1\nWEnd", 1, "'While' is not supported"),
    ("ConsoleWrite(1 ? 2)", 1, "unexpected character '?'"),
])
def test_syntax_errors_stop_before_anything_runs(source, line, message):
    with pytest.raises(ScriptError) as caught:
        run("ConsoleWrite('before')\n" + source)
    assert caught.value.line == line + 1
    assert message in caught.value.message


@pytest.mark.parametrize("source, line, message", [
    ("Local $w = WinList()\nConsoleWrite($w[2][0])", 2,
     "array index [2][0] is out of range for $w (2x2)"),
    ("Local $w = WinList()\nConsoleWrite($w[1][-1])", 2, "out of range"),
    ("Local $w = WinList()\nConsoleWrite($w[1])", 2, "$w has 2 dimensions, not 1 subscript"),
    ("Local $s = 'abc'\nConsoleWrite($s[0])", 2, "$s, which is not an array"),
    ("ConsoleWrite($nowhere)", 1, "variable $nowhere used without being declared"),
    ("For $i = 1 To 5 Step 0\nNext", 1, "Step must not be 0"),
    ("For $i = 1 To 1/0\nNext", 1, "end is not a finite number"),
    ("For $i = 1e300 To 2e300\nNext", 1, "Step is too small"),
    ("Local $w = WinList()\nConsoleWrite(WinGetState($w[1][0]))", 2, "needs a window handle"),
    ("Local $w = WinList()\nConsoleWrite($w & 'x')", 2, "an array cannot be used as a text"),
])
def test_runtime_errors_name_their_line(source, line, message):
    out = bytearray()
    desktop = MemoryDesktop([("A", SHOWN)])
    with pytest.raises(ScriptError) as caught:
        run_script("ConsoleWrite('before')\n" + source, desktop.list_windows,
                   desktop.window_state, out.extend)
    assert caught.value.line == line + 1
    assert message in caught.value.message
    assert out == b"before"


def test_deep_nesting_is_an_error_not_a_crash():
    with pytest.raises(ScriptError, match="nested too deeply"):
        run("ConsoleWrite(" + "(" * 5000 + "1" + ")" * 5000 + ")")


# -- the runner ----------------------------------------------------------------

def run_cli(tmp_path, source, env=None):
    script = tmp_path / "script.au3"
    script.write_bytes(source if isinstance(source, bytes) else source.encode("utf-8"))
    environment = dict(os.environ)
    environment.pop("SIMHOST_STATE", None)
    environment["PYTHONPATH"] = str(REPO)
    environment.update(env or {})
    return subprocess.run([sys.executable, "-m", "simhost.autoit", str(script)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          env=environment, timeout=60)


def test_runner_writes_output_bytes_and_exits_zero(tmp_path):
    done = run_cli(tmp_path, "Local $s = 'é'\nFor $i = 1 To 2\n$s = $s & ',' & $i\nNext\n"
                             "ConsoleWrite($s)")
    assert (done.returncode, done.stdout, done.stderr) == (0, "é,1,2".encode("utf-8"), b"")


@pytest.mark.parametrize("source, status, message", [
    ("Local $a = \nConsoleWrite(1)", 1, "line 1: expected a value"),
    ("Nope($x)", 1, "line 1: unknown function 'Nope'"),
    ("For $i = 1 To 2\n", 1, "line 1: 'For' without a matching 'Next'"),
    ("ConsoleWrite(1)\nIf 1 Then", 1, "line 2: 'If' without a matching 'EndIf'"),
    ("Local $a = WinList()", 1, "line 1: WinList(): cannot read the desktop: no simulated desktop"),
    (b"ConsoleWrite('\xff')", 2, "not UTF-8"),
])
def test_runner_reports_errors_and_never_hangs(tmp_path, source, status, message):
    done = run_cli(tmp_path, source)
    assert done.returncode == status
    assert done.stdout == b""
    assert message in done.stderr.decode("utf-8")


def test_runner_usage_and_missing_file(tmp_path):
    done = subprocess.run([sys.executable, "-m", "simhost.autoit"], cwd=str(REPO),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert done.returncode == 2 and b"usage" in done.stderr
    done = subprocess.run([sys.executable, "-m", "simhost.autoit", str(tmp_path / "none.au3")],
                          cwd=str(REPO), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    assert done.returncode == 2 and b"cannot read the script" in done.stderr


# -- on the simulated desktop ----------------------------------------------------

def test_runner_lists_the_simulated_desktop_windows(tmp_path, desktop):
    desktop.open_window("Zuletzt geöffnet — 窗口")
    desktop.open_window("Report, final")
    desktop.open_window("")                                  # no title
    desktop.open_window("Tray helper", visible=False)
    desktop.open_window("Minimised", minimized=True)
    desktop.open_window("Notepad", active=True)
    script = tmp_path / "list.au3"
    script.write_text(WINDOW_LIST_SCRIPT, encoding="utf-8")
    environment = dict(os.environ)
    environment.pop("PYTHONPATH", None)
    environment["SIMHOST_STATE"] = desktop.path
    # The runner's command line works from anywhere, without PYTHONPATH.
    done = subprocess.run(shlex.split(runner_command()) + [str(script)], cwd=str(tmp_path),
                          env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)
    assert done.stderr == b""
    assert done.returncode == 0
    # Top of the Z order first: the window opened last is on top.
    assert done.stdout.decode("utf-8") == ",Notepad,Minimised,Report, final,Zuletzt geöffnet — 窗口"


def test_state_bits_of_simulated_windows(desktop):
    from simhost.autoit.desktop_host import DesktopHost
    plain = desktop.open_window("plain")
    maxed = desktop.open_window("max", maximized=True, active=True)
    off = desktop.open_window("off", enabled=False, minimized=True)
    hidden = desktop.open_window("hidden", visible=False)
    source = ("Local $w = WinList()\nFor $i = 1 To $w[0][0]\n"
              "ConsoleWrite($w[$i][0] & '=' & WinGetState($w[$i][1]) & ';')\nNext")
    host = DesktopHost(desktop)
    out = bytearray()
    run_script(source, host.list_windows, host.window_state, out.extend)
    assert out.decode() == "hidden=5;off=19;max=47;plain=7;"
    assert host.window_state(max(plain, maxed, off, hidden) + 1000) == 0
