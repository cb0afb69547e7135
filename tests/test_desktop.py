"""Session and desktop control: screen lock and unlock, remote unlock, input
lock and subtitles."""

import collections
import ctypes
import datetime as real_datetime
import json as real_json
import re
import urllib.parse

import pytest
import requests

from tests.fakes import Export, FakeLibrary, FakeLoader

USER32 = "user32.dll"
PROBE = "../Plugin/Com.Vantoro.Func.DeskGuard/DeskGuardProbe.dll"
AUTOLOGIN = "../Plugin/Com.Vantoro.Driver.WinIO/SessionKeyer.dll"
INPUT_FREEZE = "../Plugin/Com.Vantoro.InputFreeze/InputFreeze.dll"

# Addresses above 4 GiB: cut to a C int they point nowhere.
USER_AT = 0x7FFE12345678
DOMAIN_AT = 0x7FFE87654320


# --- fakes ------------------------------------------------------------------

class FakeCipher:
    """The host package's `encrypt`: a stored password is "enc:" + the password reversed."""

    def __init__(self, journal, error=None):
        self.journal = journal
        self.error = error

    @staticmethod
    def seal(password):
        return "enc:" + password[::-1]

    def decrypt(self, stored):
        self.journal.append(("encrypt", "decrypt", stored))
        if self.error is not None:
            raise self.error
        if not stored.startswith("enc:"):
            raise ValueError("not a stored password")
        return stored[4:][::-1]


class Memory:
    """NUL-terminated byte strings by address, read by the `string_at` stand-in."""

    def __init__(self, journal):
        self.journal = journal
        self.blocks = {}

    def string_at(self, address, size=-1):
        self.journal.append(("string_at", address, size))
        if address not in self.blocks:
            raise OSError("exception: access violation reading %r" % (address,))
        data = self.blocks[address]
        return data.split(b"\0", 1)[0] if size == -1 else data[:size]


class SettingsExport(Export):
    """An export that records when its restype or argtypes is set."""

    def __init__(self, library, name):
        super().__init__(library, name)
        self._ready = True

    def __setattr__(self, name, value):
        if getattr(self, "_ready", False) and name in ("restype", "argtypes"):
            self._library._journal.append((self._library._who, "set", self._name, name, value))
        object.__setattr__(self, name, value)


def c_int_result(value):
    """What ctypes makes of a result left at the default restype, a C int."""
    return ctypes.c_int(value).value


class ProbePlugin(FakeLibrary):
    """The screen-lock check plugin: hands out the session's user name and domain
    as addresses in `memory`, and takes each back through FreePointer."""

    def __init__(self, journal, memory, user=b"alice", domain=b"CORP",
                 user_at=USER_AT, domain_at=DOMAIN_AT):
        self.memory = memory
        self.freed = []  # (address, argtypes in effect)
        super().__init__(
            journal, "probe",
            GetCurrentUsername=lambda: self._hand_out("GetCurrentUsername", user_at, user),
            GetCurrentDomain=lambda: self._hand_out("GetCurrentDomain", domain_at, domain),
            FreePointer=self._free)

    def __getattr__(self, name):
        if not name.startswith("_") and name in self._answers and name not in self._exports:
            self._exports[name] = SettingsExport(self, name)
        return super().__getattr__(name)

    def _hand_out(self, export, address, data):
        if address:
            self.memory.blocks[address] = data + b"\0"
        if self._exports[export].restype is ctypes.c_void_p:
            return address or None  # ctypes gives None for a NULL c_void_p
        return c_int_result(address)

    def _free(self, address):
        argtypes = self._exports["FreePointer"].argtypes
        self.freed.append((address, argtypes))
        if argtypes != (ctypes.c_void_p,) and not -2 ** 31 <= address < 2 ** 31:
            raise ctypes.ArgumentError("argument 1: <class 'OverflowError'>: int too long to convert")
        if address not in self.memory.blocks:
            raise OSError("FreePointer: %r was not handed out" % (address,))
        del self.memory.blocks[address]
        return 1


def rpa_server(journal, agent="agent-42", server="10.1.2.3", port=8080, error=None):
    """The host package's RpaServer class, recording each instance and attribute read."""

    class RpaServer:
        def __init__(self):
            journal.append(("RpaServer", "new"))
            if error is not None:
                raise error

        @property
        def AgentUUID(self):
            journal.append(("RpaServer", "AgentUUID"))
            return agent

        @property
        def MainServer(self):
            journal.append(("RpaServer", "MainServer"))
            return server

        @property
        def ServicePort(self):
            journal.append(("RpaServer", "ServicePort"))
            return port

    return RpaServer


class LockStates:
    """`is_screen_locked`: the states in turn, the last one repeating. A loop that
    never ends fails here instead of hanging the run."""

    LIMIT = 1000

    def __init__(self, journal, states):
        self.journal = journal
        self.states = list(states)
        self.checks = 0

    def __call__(self):
        self.journal.append(("lock", "check"))
        self.checks += 1
        if self.checks > self.LIMIT:
            raise RuntimeError("the lock state was polled %d times" % self.checks)
        return self.states.pop(0) if len(self.states) > 1 else self.states[0]


def status(value):
    return real_json.dumps({"status": value})


class Response:
    def __init__(self, text):
        self.text = text


class MainServer:
    """Stands in for `requests`: records each GET and answers with the bodies in
    turn (the last one repeating); each request costs `delay` seconds of the clock."""

    def __init__(self, journal, clock, bodies, delay=0):
        self.journal = journal
        self.clock = clock
        self.bodies = list(bodies)
        self.delay = delay
        self.calls = []

    def get(self, *args, **kwargs):
        self.journal.append(("requests", "get") + args)
        self.calls.append((args, kwargs))
        self.clock.now += self.delay
        return Response(self.bodies.pop(0) if len(self.bodies) > 1 else self.bodies[0])

    @property
    def urls(self):
        return [args[0] for args, _ in self.calls]


class UnreachableServer:
    """Stands in for `requests`: every GET fails the way the HTTP client reports an
    unreachable host, quoting the URL (`shown` turns the sent path into the quoted one)."""

    def __init__(self, journal, make_error, shown):
        self.journal = journal
        self.make_error = make_error
        self.shown = shown

    def get(self, url, **kwargs):
        self.journal.append(("requests", "get", url))
        parts = urllib.parse.urlsplit(url)
        raise self.make_error(
            "HTTPConnectionPool(host=%r, port=%s): Max retries exceeded with url: %s "
            "(Caused by NewConnectionError('Failed to establish a new connection: "
            "[Errno 111] Connection refused'))"
            % (parts.hostname, parts.port, self.shown(parts.path + "?" + parts.query)))


class TwoPartError(Exception):
    """An error class whose constructor wants more than a message."""

    def __init__(self, url, reason):
        super().__init__("%s: %s" % (url, reason))


class FrozenDatetime:
    """Stands in for the `datetime` module: `datetime.now()` is a fixed local time."""

    def __init__(self, journal, moment):
        class FixedNow:
            @staticmethod
            def now():
                journal.append(("datetime", "now"))
                return moment

        self.datetime = FixedNow


class RecordingJson:
    """Stands in for the `json` module: records each dumps, then does the real work."""

    def __init__(self, journal):
        self.journal = journal

    def dumps(self, *args, **kwargs):
        self.journal.append(("json", "dumps", kwargs))
        return real_json.dumps(*args, **kwargs)


# --- keeping passwords out of logs and errors -------------------------------

def percent_encoded(value):
    """Every UTF-8 byte outside A-Z a-z 0-9 - . _ ~ as %XX."""
    unreserved = set(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")
    return "".join(chr(b) if b in unreserved else "%%%02X" % b for b in value.encode("utf-8"))


def secret_forms(password):
    encoded = percent_encoded(password)
    return {password, encoded, encoded.lower(), urllib.parse.quote_plus(password)}


def assert_holds_no_password(text, passwords):
    for password in filter(None, passwords):
        for form in secret_forms(password):
            assert form not in text, "a password shows in %r" % (text,)


def assert_error_holds_no_password(error, passwords):
    texts = [str(error), repr(error)] + [repr(arg) for arg in error.args]
    texts += [repr(value) for value in vars(error).values()]
    for text in texts:
        assert_holds_no_password(text, passwords)


@pytest.fixture
def passwords(logger):
    """The clear passwords a test uses; no log line may show one."""
    used = []
    yield used
    for line in logger.texts:
        assert_holds_no_password(line, used)


# --- Local screen lock and unlock ---------------------------------------------

def test_lock_screen_loads_user32_at_each_call(zede, monkeypatch, journal, logger):
    user32 = FakeLibrary(journal, "user32", LockWorkStation=0)  # 0: Windows refused
    monkeypatch.setattr(zede, "windll", FakeLoader(journal, {USER32: user32}))
    assert zede.lock_screen() is True
    assert zede.lock_screen() is True
    assert journal == [("windll", "LoadLibrary", USER32), ("user32", "LockWorkStation")] * 2
    assert logger.lines == []


@pytest.mark.parametrize("answer", [0, 1, 7])
def test_is_screen_locked_hands_back_the_plugin_answer(zede, monkeypatch, journal, logger, answer):
    probe = FakeLibrary(journal, "probe", IsScreenLock=answer)
    monkeypatch.setattr(zede, "windll", FakeLoader(journal, {PROBE: probe}))
    assert zede.is_screen_locked() == answer
    assert journal == [("windll", "LoadLibrary", PROBE), ("probe", "IsScreenLock")]
    assert logger.lines == []


@pytest.mark.parametrize("args, kwargs, plugin_args, answer", [
    (("bob",), {}, (3, 2000, 2000), 1),
    (("bob",), {"try_times": 5, "next_wait_time": 50}, (5, 2000, 50), 0),
    (("bob", None, 1, 100, 300), {}, (1, 100, 300), -4),
], ids=["defaults", "keywords", "positional"])
def test_unlock_screen_hands_the_plugin_the_decrypted_password(
        zede, monkeypatch, journal, logger, passwords, args, kwargs, plugin_args, answer):
    password = "pa ss&#+%1"
    passwords.append(password)
    sealed = FakeCipher.seal(password)
    args = args[:1] + (sealed,) + args[2:]
    keyer = FakeLibrary(journal, "keyer", do_autologin=answer)
    monkeypatch.setattr(zede, "windll", FakeLoader(journal, {AUTOLOGIN: keyer}))
    monkeypatch.setattr(zede, "encrypt", FakeCipher(journal))

    assert zede.unlock_screen(*args, **kwargs) == answer
    assert journal == [
        ("windll", "LoadLibrary", AUTOLOGIN),
        ("encrypt", "decrypt", sealed),
        ("keyer", "do_autologin", "bob", password) + plugin_args,
    ]
    assert logger.lines == []


@pytest.mark.parametrize("name, args, kwargs", [
    ("lock_screen", (), {}),
    ("is_screen_locked", (), {}),
    ("unlock_screen", ("bob", FakeCipher.seal("pw")), {}),
    ("oper_lock", (), {}),
    ("unlock_screen_remote", (), {"upass": FakeCipher.seal("pw")}),
])
def test_a_missing_plugin_fails_before_anything_else(
        zede, monkeypatch, journal, clock, logger, passwords, name, args, kwargs):
    passwords.append("pw")
    monkeypatch.setattr(zede, "windll", FakeLoader(journal, {}))
    monkeypatch.setattr(zede, "encrypt", FakeCipher(journal))
    monkeypatch.setattr(zede, "RpaServer", rpa_server(journal))
    with pytest.raises(OSError) as raised:
        getattr(zede, name)(*args, **kwargs)
    path = journal[0][2]
    assert str(raised.value) == "%s: cannot open shared object file: No such file or directory" % path
    assert_error_holds_no_password(raised.value, passwords)
    assert journal == [("windll", "LoadLibrary", path)]
    assert logger.lines == []


# --- Input lock ---------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, handed", [
    ((), {}, (1, 0)),
    ((0, 30), {}, (0, 30)),
    ((), {"timeout": 5}, (1, 5)),
    ((4,), {}, (4, 0)),
])
def test_oper_lock_forwards_both_values(zede, monkeypatch, journal, logger, args, kwargs, handed):
    freeze = FakeLibrary(journal, "freeze", Lock=0)
    monkeypatch.setattr(zede, "windll", FakeLoader(journal, {INPUT_FREEZE: freeze}))
    assert zede.oper_lock(*args, **kwargs) is None
    assert journal == [("windll", "LoadLibrary", INPUT_FREEZE), ("freeze", "Lock") + handed]
    assert logger.lines == []


# --- On-screen subtitles ------------------------------------------------------

MOMENT = real_datetime.datetime(2024, 3, 5, 17, 8, 9)
MOMENT_TEXT = "2024-03-05 17:08:09"


def subtitle(captext, dtime=MOMENT_TEXT, isclear="0", font="宋体", fontsize=30,
             fontcolor="000000", position=0, type=0):
    members = collections.OrderedDict()
    members["captext"] = captext
    members["dtime"] = dtime
    members["isclear"] = isclear
    members["font"] = font
    members["fontsize"] = fontsize
    members["fontcolor"] = fontcolor
    members["position"] = position
    members["type"] = type
    return real_json.dumps(members, ensure_ascii=False)


@pytest.fixture
def panel(zede, monkeypatch, journal, logger):
    panel = FakeLibrary(journal, "panel", sendSubtitleJson=1)
    monkeypatch.setattr(zede, "panel_dll", panel)
    monkeypatch.setattr(zede, "datetime", FrozenDatetime(journal, MOMENT))
    yield panel
    assert logger.lines == []


def test_subtitle_with_defaults_is_this_exact_text(zede, journal, panel):
    assert zede.send_subtitle_json("hello") is None
    assert journal.of("panel") == [("sendSubtitleJson",
        '{"captext": "hello", "dtime": "2024-03-05 17:08:09", "isclear": "0", "font": "宋体", '
        '"fontsize": 30, "fontcolor": "000000", "position": 0, "type": 0}')]


@pytest.mark.parametrize("args, kwargs, expected", [
    (("hello",), {}, subtitle("hello")),
    ((), {}, subtitle("None")),
    ((12,), {}, subtitle("12")),
    (("你好，世界",), {}, subtitle("你好，世界")),
    (('say "hi"\nbye',), {}, subtitle('say "hi"\nbye')),
    (("t",), {"clear": "1"}, subtitle("t", isclear="1")),
    (("t",), {"clear": 1}, subtitle("t", isclear=1)),
    (("t",), {"fontsize": 30.5}, subtitle("t", fontsize=30.5)),
    (("t", "1", "黑体", 12, "FF0000", 4, 1), {},
     subtitle("t", isclear="1", font="黑体", fontsize=12, fontcolor="FF0000", position=4, type=1)),
    (("t",), {"rpa_type": 1, "position": 2}, subtitle("t", position=2, type=1)),
], ids=["text", "none", "number", "chinese", "escapes", "clear-text", "clear-number",
        "float-size", "positional", "keywords"])
def test_subtitle_message(zede, journal, panel, args, kwargs, expected):
    zede.send_subtitle_json(*args, **kwargs)
    assert journal == [("datetime", "now"), ("panel", "sendSubtitleJson", expected)]


def test_subtitle_text_is_written_as_json_requires(zede, journal, panel):
    zede.send_subtitle_json('你好 "x"\n')
    sent = journal.of("panel")[0][1]
    assert '"captext": "你好 \\"x\\"\\n"' in sent
    assert "\\u" not in sent and "\n" not in sent


@pytest.mark.parametrize("kwargs", [{"font": b"song"}, {"position": object()}])
def test_a_value_without_json_form_is_refused_before_the_plugin(zede, journal, panel, kwargs):
    with pytest.raises(TypeError, match="JSON serializable"):
        zede.send_subtitle_json("t", **kwargs)
    assert journal.of("panel") == []


def test_subtitle_looks_its_globals_up_at_each_call(zede, monkeypatch, journal, panel):
    zede.send_subtitle_json("one")
    other = FakeLibrary(journal, "other", sendSubtitleJson=1)
    monkeypatch.setattr(zede, "panel_dll", other)
    monkeypatch.setattr(zede, "datetime", FrozenDatetime(journal, real_datetime.datetime(1999, 12, 31, 0, 0, 1)))
    monkeypatch.setattr(zede, "json", RecordingJson(journal))
    zede.send_subtitle_json("two")
    assert journal.of("panel") == [("sendSubtitleJson", subtitle("one"))]
    assert journal.of("other") == [("sendSubtitleJson", subtitle("two", dtime="1999-12-31 00:00:01"))]
    assert journal.of("json") == [("dumps", {"ensure_ascii": False})]


# --- Remote session unlock ----------------------------------------------------

PASSWORD = "p&ss #1+2% x"
QUERY_VALUE = re.compile(r"(?:[A-Za-z0-9._~-]|%[0-9A-F]{2})*")
SESSION_READS = [("probe", "set", "GetCurrentUsername", "restype", ctypes.c_void_p),
                 ("probe", "GetCurrentUsername"),
                 ("string_at", USER_AT, -1),
                 ("probe", "FreePointer", USER_AT),
                 ("probe", "set", "GetCurrentDomain", "restype", ctypes.c_void_p),
                 ("probe", "GetCurrentDomain"),
                 ("string_at", DOMAIN_AT, -1),
                 ("probe", "FreePointer", DOMAIN_AT)]
SERVER_READS = [("RpaServer", "new"), ("RpaServer", "AgentUUID"), ("RpaServer", "MainServer"),
                ("RpaServer", "ServicePort")]


def request_data(password=PASSWORD, user="alice", domain="CORP", agent="agent-42", addr="",
                 port="3389"):
    return {"msg_type": "rpa", "a": "conn_desk", "agent_no": agent, "user_name": user,
            "user_pass": password, "addr": addr, "port": port, "scale": "100",
            "resolution": "widthXheight", "timeout": "60", "user_domain": domain}


def decoded_query(url, server="10.1.2.3", port=8080):
    prefix, _, value = url.partition("?jsonStr=")
    assert prefix == "http://%s:%s/wservice.action" % (server, port)
    assert QUERY_VALUE.fullmatch(value), value
    return urllib.parse.unquote(value, errors="strict")


def without_argtypes(journal):
    return [entry for entry in journal if entry[2:4] != ("FreePointer", "argtypes")]


class Remote:
    """Everything unlock_screen_remote reaches, bound as fakes."""

    def __init__(self, zede, monkeypatch, journal, clock, passwords):
        self.zede = zede
        self.monkeypatch = monkeypatch
        self.journal = journal
        self.clock = clock
        self.passwords = passwords
        self.memory = Memory(journal)
        self.cipher = FakeCipher(journal)
        self.probe(ProbePlugin(journal, self.memory))
        monkeypatch.setattr(zede, "string_at", self.memory.string_at)
        monkeypatch.setattr(zede, "encrypt", self.cipher)
        monkeypatch.setattr(zede, "RpaServer", rpa_server(journal))

    def probe(self, plugin):
        self.plugin = plugin
        self.monkeypatch.setattr(self.zede, "windll", FakeLoader(self.journal, {PROBE: plugin}))

    def screen(self, *states):
        self.monkeypatch.setattr(self.zede, "is_screen_locked", LockStates(self.journal, states))

    def server(self, *bodies, **options):
        server = MainServer(self.journal, self.clock, bodies, **options)
        self.monkeypatch.setattr(self.zede, "requests", server)
        return server

    def sealed(self, password=PASSWORD):
        self.passwords.append(password)
        return FakeCipher.seal(password)

    def call(self, *args, **kwargs):
        if len(args) < 3:
            kwargs.setdefault("upass", self.sealed())
        return self.zede.unlock_screen_remote(*args, **kwargs)


@pytest.fixture
def remote(zede, monkeypatch, journal, clock, logger, passwords):
    return Remote(zede, monkeypatch, journal, clock, passwords)


def test_an_unlocked_screen_needs_no_request(remote, journal, logger):
    remote.screen(0)
    server = remote.server(status("0"))
    assert remote.call("caller", "CALLERDOM") is True
    assert without_argtypes(journal) == [("windll", "LoadLibrary", PROBE)] + SESSION_READS + SERVER_READS + [
        ("time", "time"), ("lock", "check"), ("log", "debug", "The screen is now unlocked")]
    assert server.calls == []
    # Full addresses went back to FreePointer, declared as pointers.
    assert remote.plugin.freed == [(USER_AT, (ctypes.c_void_p,)), (DOMAIN_AT, (ctypes.c_void_p,))]
    assert remote.memory.blocks == {}


@pytest.mark.parametrize("user, domain, agent, password, kwargs, expected", [
    (b"alice", b"CORP", "agent-42", PASSWORD, {}, request_data()),
    (b"alice", b"CORP", "agent-42", PASSWORD, {"addr": "10.0.0.9", "port": 80, "waitfor": 5},
     request_data(addr="10.0.0.9", port="80")),
    ("张三".encode("utf-8"), "域&1".encode("utf-8"), 42, "it's a \\ \"pw\" & #+%",
     {"addr": "pc #1&x=y", "port": "3390", "waitfor": 600},
     request_data(password="it's a \\ \"pw\" & #+%", user="张三", domain="域&1", agent=42,
                  addr="pc #1&x=y", port="3390")),
    (b"alice", b"", None, "", {}, request_data(password="", domain="", agent=None)),
], ids=["defaults", "port-80", "odd-characters", "empty-and-none"])
def test_request_carries_the_session_and_the_clear_password(
        zede, remote, monkeypatch, journal, user, domain, agent, password, kwargs, expected):
    remote.probe(ProbePlugin(journal, remote.memory, user=user, domain=domain))
    monkeypatch.setattr(zede, "RpaServer", rpa_server(journal, agent=agent))
    remote.screen(1, 0)
    server = remote.server(status("0"))
    # The caller's uname and domain are replaced by the session's own.
    assert remote.call("caller", "CALLERDOM", remote.sealed(password), **kwargs) is True
    assert len(server.urls) == 1
    assert decoded_query(server.urls[0]) == str(expected)


def test_accepted_request_then_waiting_until_unlocked(remote, journal, logger):
    remote.screen(1, 7, 1, 0)
    server = remote.server(status("0"))
    sealed = remote.sealed()
    assert remote.call(upass=sealed, try_interval=0.25) is True
    assert len(server.urls) == 1
    assert logger.texts == ["Has sent a screen request", "The screen is now unlocked"]
    assert [e for e in journal if e[0] in ("lock", "encrypt", "requests", "log") or e[1] == "sleep"] == [
        ("lock", "check"), ("encrypt", "decrypt", sealed), ("requests", "get", server.urls[0]),
        ("log", "debug", "Has sent a screen request"), ("time", "sleep", 0.25),
        ("lock", "check"), ("time", "sleep", 0.25),
        ("lock", "check"), ("time", "sleep", 0.25),
        ("lock", "check"), ("log", "debug", "The screen is now unlocked")]


@pytest.mark.parametrize("refusal", [status(0), status("1")], ids=["number-0", "text-1"])
def test_refused_requests_are_sent_again_after_the_pause(remote, journal, logger, refusal):
    remote.screen(1, 1, 1, 0)
    server = remote.server(refusal, refusal, status("0"))
    sealed = remote.sealed()
    assert remote.call(upass=sealed) is True
    url = server.urls[0]
    assert decoded_query(url) == str(request_data())
    assert logger.texts == ["Has sent a screen request", "The screen is now unlocked"]
    sending_pass = [("lock", "check"), ("encrypt", "decrypt", sealed), ("requests", "get", url)]
    assert [e for e in journal if e[0] in ("lock", "encrypt", "requests", "log") or e[1] == "sleep"] == (
        sending_pass + [("time", "sleep", 2)]
        + sending_pass + [("time", "sleep", 2)]
        + sending_pass + [("log", "debug", "Has sent a screen request"), ("time", "sleep", 2)]
        + [("lock", "check"), ("log", "debug", "The screen is now unlocked")])
    # The server's details are read once for all the attempts.
    assert journal.of("RpaServer") == [entry[1:] for entry in SERVER_READS]


@pytest.mark.parametrize("waitfor, try_interval, delay, passes", [
    (4, 2, 0, 3),      # elapsed 4 >= 4 in the third pass: equal counts as passed
    (4.5, 2, 0, 4),
    (0, 2, 0, 2),      # the first check after acceptance ends it
    (4, 2, 3, 2),      # the slow request counts: the deadline runs from before it
])
def test_deadline_after_acceptance(remote, logger, clock, passwords, waitfor, try_interval, delay,
                                   passes):
    remote.screen(1)
    server = remote.server(status("0"), delay=delay)
    with pytest.raises(Exception) as raised:
        remote.call(try_interval=try_interval, waitfor=waitfor)
    assert type(raised.value) is Exception and raised.value.args == ()
    assert_error_holds_no_password(raised.value, passwords)
    assert len(server.urls) == 1
    assert logger.texts == ["Has sent a screen request", "Operation timeout"]
    assert len(remote.journal.of("lock")) == passes
    assert clock.sleeps == [try_interval] * (passes - 1)


@pytest.mark.parametrize("refusal, waitfor, delay, requests_sent", [
    (status("1"), 4, 0, 3),
    (status(0), 4, 0, 3),
    (status("1"), 0, 0, 1),
    (status("1"), 4, 3, 2),
])
def test_refusals_are_bounded_by_the_same_deadline(remote, logger, clock, passwords, refusal, waitfor,
                                                   delay, requests_sent):
    remote.screen(1)
    server = remote.server(refusal, delay=delay)
    with pytest.raises(Exception) as raised:
        remote.call(try_interval=2, waitfor=waitfor)
    assert type(raised.value) is Exception and raised.value.args == ()
    assert_error_holds_no_password(raised.value, passwords)
    assert len(server.urls) == requests_sent
    assert logger.texts == ["Operation timeout"]
    assert clock.sleeps == [2] * (requests_sent - 1)


@pytest.mark.parametrize("waitfor", [60, 5, 0, 0.5])
def test_the_request_itself_has_a_time_limit(remote, waitfor):
    remote.screen(1, 0)
    server = remote.server(status("0"))
    remote.call(waitfor=waitfor)
    (args, kwargs), = server.calls
    assert len(args) == 1 and args[0].startswith("http://")
    assert list(kwargs) == ["timeout"]
    assert 0 < kwargs["timeout"] <= max(waitfor, 1)


@pytest.mark.parametrize("body, error", [
    ("<html>busy</html>", real_json.JSONDecodeError),
    ('{"state": "0"}', KeyError),
    ("[1, 2]", TypeError),
], ids=["not-json", "no-status", "not-an-object"])
def test_an_answer_without_a_status_ends_the_call(remote, logger, passwords, body, error):
    remote.screen(1)
    server = remote.server(body)
    with pytest.raises(error) as raised:
        remote.call()
    if error is KeyError:
        assert raised.value.args == ("status",)
    assert len(server.urls) == 1
    assert logger.texts == []
    assert_error_holds_no_password(raised.value, passwords)


@pytest.mark.parametrize("make_error, shown", [
    (requests.exceptions.ConnectionError, lambda sent: sent),
    (requests.exceptions.ConnectionError, urllib.parse.unquote),
    (requests.exceptions.ReadTimeout, lambda sent: sent),
    (lambda message: TwoPartError(message, "refused"), urllib.parse.unquote),
], ids=["as-sent", "decoded", "read-timeout", "two-part-error"])
def test_errors_of_the_http_client_never_show_the_password(
        zede, remote, monkeypatch, journal, logger, passwords, make_error, shown):
    password = "it's & #1+2% x"
    remote.screen(1)
    server = UnreachableServer(journal, make_error, shown)
    monkeypatch.setattr(zede, "requests", server)
    with pytest.raises(Exception) as raised:
        remote.call(upass=remote.sealed(password))
    error = raised.value
    expected_class = make_error("x").__class__
    assert type(error) is expected_class
    assert error.__cause__ is None and error.__context__ is None
    assert_error_holds_no_password(error, passwords)
    frames = []
    traceback = error.__traceback__
    while traceback is not None:
        frames.append(traceback.tb_frame.f_code)
        traceback = traceback.tb_next
    assert UnreachableServer.get.__code__ not in frames  # its frame holds the URL
    assert logger.texts == []
    # The failure is not retried.
    assert len(journal.of("requests")) == 1


@pytest.mark.parametrize("source", ["decrypt", "RpaServer"])
def test_errors_of_the_host_package_come_through_unchanged(zede, remote, monkeypatch, journal, source):
    error = LookupError("no %s" % source)
    if source == "RpaServer":
        monkeypatch.setattr(zede, "RpaServer", rpa_server(journal, error=error))
    else:
        remote.cipher.error = error
    remote.screen(1)
    remote.server(status("0"))
    with pytest.raises(LookupError) as raised:
        remote.call()
    assert raised.value is error


def test_a_user_name_that_is_not_utf8(remote, journal, passwords):
    remote.probe(ProbePlugin(journal, remote.memory, user=b"\xffbob"))
    remote.screen(0)
    with pytest.raises(UnicodeDecodeError) as raised:
        remote.call()
    assert_error_holds_no_password(raised.value, passwords)
    assert journal.of("probe") == [("set", "GetCurrentUsername", "restype", ctypes.c_void_p),
                                   ("GetCurrentUsername",)]
    assert USER_AT in remote.memory.blocks  # not handed back
    assert journal.of("RpaServer") == [] and journal.of("lock") == []


@pytest.mark.parametrize("plugin_options, export", [
    ({"user_at": 0}, "GetCurrentUsername"),
    ({"domain_at": 0}, "GetCurrentDomain"),
])
def test_a_null_address_is_refused_before_reading(remote, journal, passwords, plugin_options, export):
    remote.probe(ProbePlugin(journal, remote.memory, **plugin_options))
    remote.screen(0)
    with pytest.raises(ValueError) as raised:
        remote.call()
    assert raised.value.args == ("%s returned a NULL pointer" % export,)
    assert_error_holds_no_password(raised.value, passwords)
    assert all(entry[1] for entry in journal if entry[0] == "string_at")
    assert journal.of("RpaServer") == []




def test_a_password_utf8_cannot_encode_stays_out_of_the_error(remote, passwords):
    # A lone surrogate: the encoder's own error would quote the whole request text.
    remote.screen(1)
    server = remote.server(status("0"))
    with pytest.raises(ValueError) as raised:
        remote.call(upass=remote.sealed("pa\udcffss"))
    assert "pa\udcffss" not in str(raised.value) and "pa\udcffss" not in repr(raised.value.args)
    assert raised.value.__context__ is None and server.calls == []
