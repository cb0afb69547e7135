"""The automation library: which window a title names, and what its window
commands do to the desktop."""
import pytest

SW_HIDE, SW_MAXIMIZE, SW_SHOWNOACTIVATE, SW_SHOW, SW_MINIMIZE, SW_RESTORE = 0, 3, 4, 5, 6, 9


@pytest.fixture
def three(desktop):
    """Z order, top first: Notepad, Report - Notepad, Calculator."""
    return {
        "calc": desktop.open_window("Calculator"),
        "doc": desktop.open_window("Report - Notepad", text="quarterly figures"),
        "np": desktop.open_window("Notepad", text="scratch"),
    }


@pytest.mark.parametrize("mode, title, text, expected", [
    (1, "Note", "", "np"),
    (1, "Report", "", "doc"),
    (1, "Notepad", "quarterly", None),      # the only prefix match lacks the text
    (1, "note", "", None),
    (-1, "note", "", "np"),
    (2, "pad", "", "np"),                   # first match in Z order
    (2, "Notepad", "quarterly", "doc"),
    (2, "Notepad", "Scratch", None),        # window text keeps its case
    (2, "", "figures", "doc"),
    (-2, "REPORT", "", "doc"),
    (3, "Notepad", "", "np"),
    (3, "Note", "", None),
    (-3, "CALCULATOR", "", "calc"),
    (4, "Report - Notepad", "", "doc"),
    (4, "Report", "", None),
    (4, "[TITLE:Calculator]", "", "calc"),
    (2, "[TITLE:culat]", "", "calc"),       # TITLE follows the mode
    (2, "[REGEXPTITLE:^Rep.*pad$]", "", "doc"),
    (2, "[REGEXPTITLE:(?i)^CALC]", "", "calc"),
    (2, "[REGEXPTITLE:(unclosed]", "", None),
    (2, "[TITLE:Notepad; INSTANCE:2]", "", "doc"),
    (2, "[CLASS:Notepad]", "", None),
    (3, "[not a property]", "", None),
])
def test_title_match_modes(desktop, autoit, three, mode, title, text, expected):
    autoit.AU3_Opt("WinTitleMatchMode", mode)
    assert autoit.AU3_WinActivate(title, text) == (1 if expected else 0)
    assert desktop.foreground == (three[expected] if expected else 0)


def test_match_mode_option(autoit):
    autoit.AU3_Opt("WinTitleMatchMode", 3)
    assert autoit.AU3_Opt("wintitlematchmode", 2) == 3   # previous value; name in any case
    assert autoit.AU3_Opt("WinTitleMatchMode", 9) == 2   # out of range: kept
    assert autoit.AU3_Opt("WinTitleMatchMode", 2) == 2
    assert autoit.AU3_Opt("NoSuchOption", 1) == 0


@pytest.mark.parametrize("flags, active, state", [
    ({}, False, 7),
    ({}, True, 15),
    ({"minimized": True}, False, 23),
    ({"maximized": True}, False, 39),
    ({"maximized": True}, True, 47),
    ({"enabled": False}, False, 3),
    ({"visible": False}, False, 5),
])
def test_state_bits(desktop, autoit, flags, active, state):
    h = desktop.open_window("Target", active=active, **flags)
    autoit.AU3_Opt("WinTitleMatchMode", 3)
    assert autoit.AU3_WinGetState("Target", "") == state == desktop.autoit_state(h)
    assert autoit.AU3_WinGetState("Missing", "") == 0


def test_show_commands_follow_windows_rules(desktop, autoit):
    autoit.AU3_Opt("WinTitleMatchMode", 2)
    other = desktop.open_window("Other", active=True)
    h = desktop.open_window("Editor")

    def step(flags):
        assert autoit.AU3_WinSetState("Editor", "", flags) == 1
        return desktop.autoit_state(h), desktop.foreground

    assert step(SW_MAXIMIZE) == (47, h)                 # maximising activates
    assert step(SW_MINIMIZE) == (23, 0)                 # minimising drops the foreground
    assert step(SW_RESTORE) == (47, h)                  # back to maximised, active
    assert step(SW_MINIMIZE) == (23, 0)
    desktop.foreground = other
    assert step(SW_SHOWNOACTIVATE) == (39, other)       # restored, not activated
    assert step(SW_HIDE) == (37, other)
    assert step(SW_SHOW) == (47, h)
    assert autoit.AU3_WinSetState("Editor", "", 42) == 0
    assert autoit.AU3_WinSetState("Missing", "", SW_SHOW) == 0


def test_activate_and_active(desktop, autoit):
    autoit.AU3_Opt("WinTitleMatchMode", 2)
    pinned = desktop.open_window("Pinned tool", topmost=True)
    low = desktop.open_window("Low editor")
    high = desktop.open_window("High editor")
    hidden = desktop.open_window("Hidden editor", visible=False)
    assert autoit.AU3_WinActive("editor", "") == 0
    assert autoit.AU3_WinActivate("Low", "") == 1
    # Top of its band, below the always-on-top window.
    assert [w.handle for w in desktop.windows()] == [pinned, low, hidden, high]
    assert autoit.AU3_WinActive("editor", "") == 1       # the foreground matches
    assert autoit.AU3_WinActive("High", "") == 0
    assert autoit.AU3_WinActivate("Hidden", "") == 0
    desktop.show(low, SW_MINIMIZE)
    assert autoit.AU3_WinActivate("Low", "") == 1        # activation restores it
    assert desktop.autoit_state(low) == 15


def test_move_and_close(desktop, autoit):
    autoit.AU3_Opt("WinTitleMatchMode", 2)
    h = desktop.open_window("Mover", x=10, y=20, width=300, height=200)
    assert autoit.AU3_WinMove("Mover", "", 240, -160, -1, -1) == 1
    w = desktop.window(h)
    assert (w.x, w.y, w.width, w.height) == (240, -160, 300, 200)
    assert autoit.AU3_WinMove("Mover", "", 0, 0, 640, 480) == 1
    w = desktop.window(h)
    assert (w.x, w.y, w.width, w.height) == (0, 0, 640, 480)
    assert autoit.AU3_WinMove("Nothing", "", 1, 1, -1, -1) == 0
    desktop.foreground = h
    assert autoit.AU3_WinClose("Mover", "") == 1
    assert desktop.window(h) is None and desktop.foreground == 0
    k = desktop.open_window("Killer")
    assert autoit.AU3_WinKill("Killer", "") == 1 and desktop.window(k) is None
    assert autoit.AU3_WinClose("Mover", "") == 0
    assert "AU3_WinMove title=Mover x=240 y=-160 w=-1 h=-1 -> 1" in desktop.journal()


def test_null_and_unicode_arguments(desktop, autoit):
    autoit.AU3_Opt("WinTitleMatchMode", 2)
    h = desktop.open_window("记事本 – Ünïcode 😀", text="正文")
    assert autoit.AU3_WinActivate("Ünïcode 😀", "正") == 1 and desktop.foreground == h
    autoit.AU3_Opt("WinTitleMatchMode", -3)
    assert autoit.AU3_WinGetState("记事本 – üNÏCODE 😀", None) == 15
    assert autoit.AU3_WinGetState(None, None) == 0      # NULL title: empty, exact
