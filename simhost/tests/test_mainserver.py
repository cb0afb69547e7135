"""The main server's remote unlock, over real HTTP on loopback."""

import json
import logging
import os
import signal
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path
from urllib.parse import quote

import pytest
import requests

from simhost.mainserver import MASK, MainServer

AGENT = "7f3c0e9a-agent"
PASSWORD = "s3cret pass"


class LockedSession(object):
    """A locked session with one account; records what it was asked."""

    def __init__(self, user="robot", domain="CORP", password=PASSWORD):
        self.account = (user.lower(), domain.lower(), password)
        self.checked = []
        self.unlocked = threading.Event()
        self.unlocked_at = None

    def check_account(self, user, password, domain):
        self.checked.append((user, password, domain))
        return (user.lower(), domain.lower(), password) == self.account

    def unlock(self):
        self.unlocked_at = time.monotonic()
        self.unlocked.set()


def request_fields(**changes):
    fields = {"msg_type": "rpa", "a": "conn_desk", "agent_no": AGENT,
              "user_name": "robot", "user_pass": PASSWORD, "addr": "10.1.2.3",
              "port": "3389", "scale": "100", "resolution": "widthXheight",
              "timeout": "60", "user_domain": "CORP"}
    fields.update(changes)
    return fields


@pytest.fixture
def session():
    return LockedSession()


@pytest.fixture
def server(session, tmp_path):
    with MainServer(session, agent_uuid=AGENT, unlock_delay=0.3,
                    transcript=str(tmp_path / "transcript.jsonl")) as running:
        yield running


def get(server, query):
    return requests.get(server.url + "?" + query, timeout=10)


def encoded(fields):
    return "jsonStr=" + quote(str(fields), safe="")


def test_accepted_request_unlocks_a_moment_later(server, session):
    started = time.monotonic()
    answer = get(server, encoded(request_fields()))
    assert (answer.status_code, answer.json()) == (200, {"status": "0"})
    assert session.checked == [("robot", PASSWORD, "CORP")]
    assert session.unlocked.wait(5)
    assert session.unlocked_at - started >= 0.3
    assert server.unlocks == 1


@pytest.mark.parametrize("changes, why", [
    ({"user_pass": "s3cret PASS"}, "the session refused the account"),
    ({"user_domain": "ELSEWHERE"}, "the session refused the account"),
    ({"user_name": "intruder"}, "the session refused the account"),
    ({"agent_no": "other-agent"}, "unknown agent"),
    ({"msg_type": "chat"}, "unsupported request type"),
    ({"a": "disconnect"}, "unsupported request type"),
])
def test_refused_request_leaves_the_session_locked(server, session, changes, why):
    answer = get(server, encoded(request_fields(**changes)))
    assert answer.status_code == 200
    assert answer.json() == {"status": "1", "msg": why}
    assert not session.unlocked.wait(0.6)


def test_password_with_query_characters_arrives_intact(server, session, caplog, tmp_path):
    caplog.set_level(logging.DEBUG)
    password = "a&b=c #d+e %41%zz 'q\" \\ é"
    session.account = ("robot", "corp", password)
    answer = get(server, encoded(request_fields(user_pass=password)))
    assert answer.json() == {"status": "0"}
    assert session.checked == [("robot", password, "CORP")]
    # The records, the transcript and the server's log show it masked,
    # never in clear (the HTTP client's own log is not the server's).
    assert server.requests[-1]["fields"]["user_pass"] == MASK
    transcript = (tmp_path / "transcript.jsonl").read_text(encoding="utf-8")
    assert json.loads(transcript.splitlines()[-1])["fields"]["user_pass"] == MASK
    server_log = "\n".join(record.getMessage() for record in caplog.records
                           if record.name.startswith("simhost"))
    assert "GET /wservice.action -> 200" in server_log
    for shown in (repr(server.requests), transcript, server_log):
        assert "#d+e" not in shown and quote("#d+e", safe="") not in shown


def test_unencoded_dict_text_as_the_robot_sends_it(server, session):
    # The robot puts str(dict) into the URL as it is and lets the HTTP
    # client quote it: blanks become %20, while "&", "+" and "=" stay bare.
    password = "x&y+z = w'"
    session.account = ("robot", "corp", password)
    answer = requests.get(server.url + "?jsonStr=" + str(request_fields(user_pass=password)),
                          timeout=10)
    assert answer.json() == {"status": "0"}
    assert session.checked == [("robot", password, "CORP")]


def test_number_agent_matches_its_text(session):
    with MainServer(session, agent_uuid=1234, unlock_delay=0) as server:
        assert get(server, encoded(request_fields(agent_no=1234))).json() == {"status": "0"}
        assert session.unlocked.wait(5)


@pytest.mark.parametrize("query", [
    "",
    "other=1",
    "jsonStr=",
    "jsonStr=" + quote("{'msg_type': 'rpa'", safe=""),
    "jsonStr=" + quote("{'a': __import__('os').getcwd()}", safe=""),
    "jsonStr=" + quote("[1, 2]", safe=""),
    "jsonStr=%ff%fe",
    "jsonStr=" + quote("{" * 5000 + "}" * 5000, safe=""),
    encoded({k: v for k, v in request_fields().items() if k != "user_pass"}),
    encoded(request_fields(user_name=7)),
])
def test_malformed_request_is_a_400(server, session, query):
    answer = get(server, query)
    assert answer.status_code == 400
    assert answer.json()["status"] == "2"
    assert PASSWORD not in answer.text
    assert session.checked == []


def test_other_paths_are_404(server):
    answer = requests.get("http://127.0.0.1:%d/index.html?jsonStr=x" % server.port, timeout=10)
    assert answer.status_code == 404


def test_stop_closes_the_port_and_cancels_pending_unlock(session):
    others = [t for t in threading.enumerate() if t.name == "mainserver"]
    server = MainServer(session, agent_uuid=AGENT, unlock_delay=1.0).start()
    port = server.port
    assert get(server, encoded(request_fields())).json() == {"status": "0"}
    server.stop()
    server.stop()
    with pytest.raises(requests.ConnectionError):
        requests.get("http://127.0.0.1:%d/wservice.action" % port, timeout=5)
    assert not session.unlocked.wait(1.5)
    assert [t for t in threading.enumerate() if t.name == "mainserver"] == others


def test_bad_request_line_is_answered_without_echoing_it(server, caplog):
    caplog.set_level(logging.DEBUG, logger="simhost.mainserver")
    line = "GET /wservice.action?jsonStr={'user_pass': '%s'} EXTRA WORDS\r\n\r\n" % PASSWORD
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as connection:
        connection.sendall(line.encode("utf-8"))
        reply = b""
        while True:
            chunk = connection.recv(4096)
            if not chunk:
                break
            reply += chunk
    assert reply.startswith(b"HTTP/1.0 400") or reply.startswith(b"HTTP/1.1 400")
    assert PASSWORD.encode() not in reply
    assert PASSWORD not in caplog.text


# -- on the simulated desktop ----------------------------------------------------

@pytest.fixture
def locked_desktop(desktop):
    desktop.set_account("robot", "CORP", PASSWORD)
    desktop.lock()
    return desktop


def wait_until(condition, seconds=5.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def test_unlocks_the_simulated_session(locked_desktop):
    with MainServer(locked_desktop, agent_uuid=AGENT, unlock_delay=0.2) as server:
        assert get(server, encoded(request_fields(user_pass="wrong"))).json()["status"] == "1"
        time.sleep(0.4)
        assert locked_desktop.locked
        assert get(server, encoded(request_fields())).json() == {"status": "0"}
        assert wait_until(lambda: not locked_desktop.locked)


def test_command_line_server(locked_desktop, tmp_path):
    environment = dict(os.environ)
    environment["SIMHOST_STATE"] = locked_desktop.path
    environment["PYTHONPATH"] = str(Path(__file__).resolve().parents[2])
    transcript = tmp_path / "requests.jsonl"
    process = subprocess.Popen(
        [sys.executable, "-m", "simhost.mainserver", "--agent-uuid", AGENT,
         "--unlock-delay", "0.1", "--transcript", str(transcript)],
        env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        line = process.stdout.readline().decode()
        assert line.startswith("listening on 127.0.0.1:"), line
        port = int(line.rsplit(":", 1)[1])
        answer = requests.get("http://127.0.0.1:%d/wservice.action?%s"
                              % (port, encoded(request_fields())), timeout=10)
        assert answer.json() == {"status": "0"}
        assert wait_until(lambda: not locked_desktop.locked)
    finally:
        process.send_signal(signal.SIGTERM)
        out, err = process.communicate(timeout=20)
    assert process.returncode == 0
    assert PASSWORD not in err.decode()
    records = [json.loads(text) for text in transcript.read_text(encoding="utf-8").splitlines()]
    assert [r["fields"]["user_pass"] for r in records] == [MASK]
