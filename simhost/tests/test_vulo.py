"""The host package stand-in: logger, settings, cipher, script runner."""

import base64
import http.server
import importlib
import importlib.util
import json
import logging
import os
import shlex
import sys
import threading
import time
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
STUBS = REPO / "simhost" / "stubs"

SETTINGS = ("VULO_CONFIG", "VULO_AGENT_UUID", "VULO_MAIN_SERVER", "VULO_SERVICE_PORT",
            "VULO_SECRET_KEY", "VULO_WAIT_FOR", "VULO_TRY_INTERVAL",
            "VULO_AUTOIT_RUNNER", "VULO_AUTOIT_TIMEOUT", "SIMHOST_STATE")


@pytest.fixture(scope="module")
def vulo():
    """The package, loaded from its folder without putting the stand-ins on
    sys.path (or the one already loaded for a simulated-host run)."""
    before = set(sys.modules)
    if "vulo" not in sys.modules:
        folder = STUBS / "vulo"
        found = importlib.util.spec_from_file_location(
            "vulo", str(folder / "__init__.py"), submodule_search_locations=[str(folder)])
        package = importlib.util.module_from_spec(found)
        sys.modules["vulo"] = package
        found.loader.exec_module(package)
    try:
        for name in ("base_native_ait", "encrypt", "iconstant", "ierror", "ilog",
                     "itools.http_sender"):
            importlib.import_module("vulo." + name)
        yield sys.modules["vulo"]
    finally:
        for name in set(sys.modules) - before:
            if name == "vulo" or name.startswith("vulo."):
                del sys.modules[name]


@pytest.fixture(autouse=True)
def clean_settings(monkeypatch):
    for name in SETTINGS:
        monkeypatch.delenv(name, raising=False)


def write_config(tmp_path, text):
    path = tmp_path / "vulo.ini"
    path.write_text(text, encoding="utf-8")
    return str(path)


# -- logger ------------------------------------------------------------------

def test_ilog_names_logger_after_file_and_passes_texts_unchanged(vulo, caplog, capsys):
    log = vulo.ilog.ILog("/opt/robot/zede.cp36-win32.pyd")
    assert log.logger.name == "zede"
    caplog.set_level(logging.DEBUG, logger="zede")
    log.debug("do_win_activate :[100% %s %d]")
    log.info("info line")
    log.error("error line")
    log.echo_msg("窗口 report")
    seen = [(r.name, r.levelno, r.getMessage()) for r in caplog.records]
    assert seen == [("zede", logging.DEBUG, "do_win_activate :[100% %s %d]"),
                    ("zede", logging.INFO, "info line"),
                    ("zede", logging.ERROR, "error line"),
                    ("zede", logging.INFO, "窗口 report")]
    # Only echo_msg reaches standard output.
    assert capsys.readouterr().out == "窗口 report\n"


# -- settings ----------------------------------------------------------------

def test_rpa_server_takes_environment_over_config_file(vulo, tmp_path, monkeypatch):
    monkeypatch.setenv("VULO_CONFIG", write_config(tmp_path, (
        "[rpa_server]\nAgentUUID = agent-from-file\nMainServer = 10.0.0.5\n"
        "ServicePort = 8080\n")))
    server = vulo.ilog.RpaServer()
    assert (server.AgentUUID, server.MainServer, server.ServicePort) == \
        ("agent-from-file", "10.0.0.5", 8080)
    monkeypatch.setenv("VULO_MAIN_SERVER", "127.0.0.1")
    monkeypatch.setenv("VULO_SERVICE_PORT", "9000")
    server = vulo.ilog.RpaServer()
    assert (server.AgentUUID, server.MainServer, server.ServicePort) == \
        ("agent-from-file", "127.0.0.1", 9000)


@pytest.mark.parametrize("env, config, wanted", [
    ({}, None, "VULO_AGENT_UUID"),
    ({"VULO_AGENT_UUID": "a", "VULO_MAIN_SERVER": "h"}, "[rpa_server]\n", "VULO_SERVICE_PORT"),
    ({"VULO_AGENT_UUID": "a", "VULO_MAIN_SERVER": "h", "VULO_SERVICE_PORT": "http"}, None,
     "integer from 1 to 65535"),
    ({"VULO_AGENT_UUID": "a", "VULO_MAIN_SERVER": "h", "VULO_SERVICE_PORT": "70000"}, None,
     "integer from 1 to 65535"),
    ({}, "not an ini file", "not valid INI"),
])
def test_rpa_server_reports_missing_or_bad_setting(vulo, tmp_path, monkeypatch, env,
                                                   config, wanted):
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    if config is not None:
        monkeypatch.setenv("VULO_CONFIG", write_config(tmp_path, config))
    with pytest.raises(LookupError) as caught:
        vulo.ilog.RpaServer()
    assert wanted in str(caught.value)


def test_constants_defaults_overrides_and_star_import(vulo, monkeypatch):
    constants = importlib.reload(vulo.iconstant)
    assert (constants.WAIT_FOR, constants.TRY_INTERVAL) == (5, 0.5)
    namespace = {}
    exec("from vulo.iconstant import *\nfrom vulo.ierror import *", namespace)
    assert sorted(k for k in namespace if k != "__builtins__") == \
        ["TRY_INTERVAL", "WAIT_FOR", "WinNotFoundError"]
    monkeypatch.setenv("VULO_WAIT_FOR", "30")
    monkeypatch.setenv("VULO_TRY_INTERVAL", "0.05")
    constants = importlib.reload(vulo.iconstant)
    assert (constants.WAIT_FOR, constants.TRY_INTERVAL) == (30, 0.05)
    monkeypatch.setenv("VULO_TRY_INTERVAL", "soon")
    with pytest.raises(LookupError, match="VULO_TRY_INTERVAL"):
        importlib.reload(vulo.iconstant)
    monkeypatch.delenv("VULO_TRY_INTERVAL")
    monkeypatch.delenv("VULO_WAIT_FOR")
    importlib.reload(vulo.iconstant)


def test_win_not_found_error_carries_its_message(vulo):
    with pytest.raises(vulo.ierror.WinNotFoundError) as caught:
        raise vulo.ierror.WinNotFoundError("do_win_move error:[Notepad]")
    assert caught.value.args == ("do_win_move error:[Notepad]",)
    assert str(caught.value) == "do_win_move error:[Notepad]"
    with pytest.raises(TypeError):
        vulo.ierror.WinNotFoundError()


# -- cipher ------------------------------------------------------------------

@pytest.fixture
def secret(monkeypatch):
    monkeypatch.setenv("VULO_SECRET_KEY", base64.b64encode(b"k" * 32).decode())


@pytest.mark.parametrize("clear", ["", "hunter2", "p &#+%41 x'\"\\", "密码Ünï\U0001F511"])
def test_encrypt_then_decrypt_round_trip(vulo, secret, clear):
    stored = vulo.encrypt.encrypt(clear)
    assert stored.startswith("v1:")
    assert clear == "" or clear not in stored
    assert vulo.encrypt.decrypt(stored) == clear
    # A fresh nonce each time: equal passwords do not give equal stored forms.
    assert vulo.encrypt.encrypt(clear) != stored


def test_cipher_needs_a_configured_secret(vulo, tmp_path, monkeypatch):
    with pytest.raises(vulo.encrypt.SettingError, match="VULO_SECRET_KEY"):
        vulo.encrypt.encrypt("x")
    with pytest.raises(vulo.encrypt.SettingError, match="VULO_SECRET_KEY"):
        vulo.encrypt.decrypt("v1:AAAA")
    monkeypatch.setenv("VULO_CONFIG", write_config(tmp_path, "[vulo]\nsecret_key = s3cr3t\n"))
    stored = vulo.encrypt.encrypt("from file")
    monkeypatch.delenv("VULO_CONFIG")
    monkeypatch.setenv("VULO_SECRET_KEY", "s3cr3t")
    assert vulo.encrypt.decrypt(stored) == "from file"


def _flip(stored, position):
    raw = bytearray(base64.b64decode(stored[3:]))
    raw[position] ^= 0x01
    return "v1:" + base64.b64encode(bytes(raw)).decode()


@pytest.mark.parametrize("damage", [
    lambda s: _flip(s, 0),                       # nonce
    lambda s: _flip(s, 12),                      # ciphertext
    lambda s: _flip(s, -1),                      # tag
    lambda s: s[:-8] + "AAAAAAA=",               # cut and padded
    lambda s: "v2:" + s[3:],                     # another version
    lambda s: s[3:],                             # no prefix
    lambda s: s[:3] + "!!" + s[5:],              # not base64
    lambda s: "v1:" + base64.b64encode(b"short").decode(),
    lambda s: s + "é",
])
def test_damaged_stored_form_is_refused_without_quoting_it(vulo, secret, damage):
    clear = "correct horse battery"
    stored = damage(vulo.encrypt.encrypt(clear))
    with pytest.raises(vulo.encrypt.DecryptError) as caught:
        vulo.encrypt.decrypt(stored)
    text = str(caught.value)
    assert clear not in text and stored not in text and stored[3:20] not in text


def test_stored_form_of_another_secret_is_refused(vulo, monkeypatch):
    monkeypatch.setenv("VULO_SECRET_KEY", "first-secret")
    stored = vulo.encrypt.encrypt("pw")
    monkeypatch.setenv("VULO_SECRET_KEY", "second-secret")
    with pytest.raises(vulo.encrypt.DecryptError, match="does not authenticate"):
        vulo.encrypt.decrypt(stored)


# -- HTTP sender ---------------------------------------------------------------

class _EchoHandler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        if self.path == "/fail":
            self.send_response(503)
            self.end_headers()
            return
        answer = json.dumps({"got": json.loads(body.decode("utf-8")),
                             "type": self.headers["Content-Type"]}).encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


def test_send_json_posts_and_decodes(vulo):
    import requests
    server = http.server.HTTPServer(("127.0.0.1", 0), _EchoHandler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        base = "http://127.0.0.1:%d" % server.server_address[1]
        answer = vulo.itools.http_sender.send_json(base + "/x", {"a": ["字", 1]}, timeout=5)
        assert answer == {"got": {"a": ["字", 1]}, "type": "application/json"}
        with pytest.raises(requests.HTTPError):
            vulo.itools.http_sender.send_json(base + "/fail", {}, timeout=5)
    finally:
        server.shutdown()
        server.server_close()
    assert vulo.itools.http_sender.__all__ == ["send_json", "DEFAULT_TIMEOUT"]


# -- script runner -------------------------------------------------------------

def _runner(monkeypatch, command):
    monkeypatch.setenv("VULO_AUTOIT_RUNNER", command)
    monkeypatch.delenv("PYTHONPATH", raising=False)


def test_gen_au3_file_writes_each_script_to_its_own_file(vulo):
    nit = vulo.base_native_ait
    text = "Local $s = '窗口'\nConsoleWrite($s)\r\n"
    first, second = nit.gen_au3_file(text), nit.gen_au3_file(text)
    try:
        assert first != second and first.endswith(".au3")
        assert Path(first).read_bytes() == text.encode("utf-8")
    finally:
        nit.cleanup(first)
        nit.cleanup(second)
    assert not os.path.exists(first)
    nit.cleanup(first)  # already gone


def test_run_autoit_runs_the_interpreter(vulo, monkeypatch):
    nit = vulo.base_native_ait
    from simhost.autoit import runner_command
    _runner(monkeypatch, runner_command())
    good = nit.gen_au3_file("Local $a = 'é'\nConsoleWrite(',' & $a & ',B')")
    bad = nit.gen_au3_file("Local $a = 1\nFoo($a)")
    try:
        assert nit.run_autoit(good) == (0, "", b",\xc3\xa9,B")
        status, error, out = nit.run_autoit(bad)
        assert status != 0 and out == b""
        assert "line 2: unknown function 'Foo'" in error
    finally:
        nit.cleanup(good)
        nit.cleanup(bad)


def test_run_autoit_failures(vulo, monkeypatch, tmp_path):
    nit = vulo.base_native_ait
    script = str(tmp_path / "s.au3")
    with pytest.raises(LookupError, match="VULO_AUTOIT_RUNNER"):
        nit.run_autoit(script)
    _runner(monkeypatch, str(tmp_path / "no-such-runner"))
    with pytest.raises(nit.RunnerError, match="cannot start"):
        nit.run_autoit(script)
    _runner(monkeypatch, shlex.quote(sys.executable) + " -c 'import time; time.sleep(60)'")
    monkeypatch.setenv("VULO_AUTOIT_TIMEOUT", "0.5")
    started = time.monotonic()
    with pytest.raises(nit.RunnerTimeout, match="0.5 s"):
        nit.run_autoit(script)
    assert time.monotonic() - started < 10
