"""The session, input-lock, subtitle and browser plugins."""
import ctypes
import json

import pytest

from ._plugins import load

ACCOUNT = ("alice", "CORP", "s3cret")


def test_probe_reports_session(desktop):
    desktop.set_account("张三", "研发部", "pw")
    probe = load("deskguard")
    probe.GetCurrentUsername.restype = ctypes.c_void_p
    probe.GetCurrentDomain.restype = ctypes.c_void_p
    names = []
    for get in (probe.GetCurrentUsername, probe.GetCurrentDomain):
        address = get()
        names.append(ctypes.string_at(address, -1).decode("utf-8"))
        probe.FreePointer(ctypes.c_void_p(address))
    assert names == ["张三", "研发部"]
    desktop.lock()
    assert probe.IsScreenLock() == 1


@pytest.mark.parametrize("user, password, unlocked", [
    ("alice", "s3cret", True),
    ("ALICE", "s3cret", True),            # user names ignore case
    ("corp\\alice", "s3cret", True),
    ("OTHER\\alice", "s3cret", False),
    ("alice", "S3CRET", False),           # passwords do not
    ("bob", "s3cret", False),
    (None, None, False),
])
def test_autologin(desktop, user, password, unlocked):
    desktop.set_account(*ACCOUNT)
    desktop.lock()
    assert load("keyer").do_autologin(user, password, 3, 2000, 2000) == int(unlocked)
    assert desktop.locked is not unlocked
    line = desktop.journal()[-1]
    assert line.startswith("do_autologin user=") and "attempts=%d" % (1 if unlocked else 3) in line
    assert "s3cret" not in line.lower()


def test_autologin_without_attempts(desktop):
    desktop.set_account(*ACCOUNT)
    desktop.lock()
    assert load("keyer").do_autologin("alice", "s3cret", 0, 0, 0) == 0 and desktop.locked


def test_input_lock(desktop):
    freeze = load("freeze")
    assert freeze.Lock(1, 0) == 1
    assert freeze.Lock(4, 30) == 1
    assert freeze.Lock(5, 30) == 0                           # no such corner: not recorded
    lock = desktop.input_lock()
    assert (lock.tip_show, lock.timeout, lock.count) == (4, 30, 2)


def message(**members):
    base = {"captext": "hello", "dtime": "2024-05-01 09:30:00", "isclear": "0", "font": "宋体",
            "fontsize": 30, "fontcolor": "000000", "position": 0, "type": 0}
    base.update(members)
    return json.dumps(base, ensure_ascii=False)


@pytest.mark.parametrize("text, captext", [
    (message(), "hello"),
    (message(captext="引号\"与\\反斜杠\n换行\t"), "引号\"与\\反斜杠\n换行\t"),
    ('{"captext": "caf\\u00e9 \\ud83d\\ude00 \\/ \\b\\f\\r"}', "café 😀 / \b\f\r"),
    ('{"captext": "lone \\ud800 surrogate"}', "lone \ufffd surrogate"),
    (' {"captext" : "spaced", "captext": "last wins"} ', "last wins"),
    (message(captext="😀 emoji"), "😀 emoji"),
])
def test_subtitle_text(desktop, text, captext):
    assert load("overlay").sendSubtitleJson(text) == 1
    assert desktop.subtitles()[-1].captext == captext


def test_subtitle_members(desktop):
    overlay = load("overlay")
    assert overlay.sendSubtitleJson(message(fontsize=30.5, position="4", type=1,
                                            fontcolor="FF0000", font="Arial")) == 1
    sub = desktop.subtitles()[-1]
    assert (sub.fontsize, sub.position, sub.type, sub.fontcolor, sub.font, sub.dtime) == \
        (30.5, 4, 1, "FF0000", "Arial", "2024-05-01 09:30:00")


@pytest.mark.parametrize("text", [
    "", "{", "[1]", "null", '"text"', "{'captext': 'x'}", '{"captext": "x",}',
    '{"captext": "x"} trailing', '{"captext": "raw\nline"}', '{"captext": "\\x"}',
    '{"captext": 1}', '{"fontsize": {}}', '{"position": 1.5}', '{"fontsize": 01}',
    '{"captext": "\\u12"}', "[" * 200 + "]" * 200,
])
def test_subtitle_refuses(desktop, text):
    assert load("overlay").sendSubtitleJson(text) == 0
    assert desktop.subtitles() == []


def test_subtitle_board(desktop):
    overlay = load("overlay")
    for i in range(40):
        overlay.sendSubtitleJson(message(captext="line %d" % i))
    assert [s.captext for s in desktop.subtitles()] == ["line %d" % i for i in range(8, 40)]
    assert overlay.sendSubtitleJson(message(captext="fresh", isclear="1")) == 1
    assert [s.captext for s in desktop.subtitles()] == ["fresh"]
    overlay.sendSubtitleJson(message(captext="kept", isclear=0))
    assert overlay.sendSubtitleJson(message(captext="", isclear=1)) == 1   # a clear only
    assert desktop.subtitles() == []


def test_browser_sentry_loads(simhost):
    assert load("sentry").SentryVersion() == 1
