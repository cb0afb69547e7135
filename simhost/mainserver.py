"""The robot's main server, as far as the desktop side needs it.

It answers the remote unlock request:

    GET /wservice.action?jsonStr=VALUE

VALUE, once percent-decoded, is the Python text form of a dict (not JSON);
it is read with ``ast.literal_eval`` and nothing else. For msg_type "rpa"
and a "conn_desk" from the known agent, with an account the session
accepts, the answer is {"status": "0"} and the session is unlocked a
moment later, as the remote-desktop connection would do it. A request it
understands but refuses gets {"status": "1", "msg": ...}; a malformed one
{"status": "2", "msg": ...} with HTTP 400; any other path HTTP 404.

VALUE runs to the end of the query: the client sends the dict text without
encoding it, so an "&" in it is part of the value, not a separator. It is
decoded with ``urllib.parse.unquote``: "%2B" is a plus, "%20" a blank, and
a bare "+" stays a plus (the client does not encode the ones in the text).

The session is reached through two callables, ``check_account(user,
password, domain) -> bool`` and ``unlock()``; an object with those two
methods (such as the simulated desktop) can be passed instead.

Passwords are never logged, echoed or kept: records show them masked.

    python -m simhost.mainserver [--port N] [--agent-uuid ID] ...
"""

import argparse
import ast
import http.server
import json
import logging
import os
import signal
import socketserver
import sys
import threading
import time
from urllib.parse import unquote, urlsplit

__all__ = ["MainServer", "SessionCallbacks", "session_callbacks", "PATH", "MASK"]

PATH = "/wservice.action"
QUERY_KEY = "jsonStr"
MASK = "******"
# Far more than any real request; keeps literal_eval away from huge input.
MAX_VALUE_LENGTH = 64 * 1024
ACCOUNT_FIELDS = ("user_name", "user_pass", "user_domain")

log = logging.getLogger("simhost.mainserver")


class SessionCallbacks(object):
    """What the server needs of the session it unlocks."""

    __slots__ = ("check_account", "unlock")

    def __init__(self, check_account, unlock):
        if not callable(check_account) or not callable(unlock):
            raise TypeError("check_account and unlock must be callable")
        self.check_account = check_account
        self.unlock = unlock


def session_callbacks(source):
    """SessionCallbacks from an object with check_account() and unlock()
    methods, a (check_account, unlock) pair, or SessionCallbacks itself."""
    if isinstance(source, SessionCallbacks):
        return source
    check = getattr(source, "check_account", None)
    unlock = getattr(source, "unlock", None)
    if check is not None and unlock is not None:
        return SessionCallbacks(check, unlock)
    if isinstance(source, (tuple, list)) and len(source) == 2:
        return SessionCallbacks(source[0], source[1])
    raise TypeError("expected an object with check_account() and unlock(), "
                    "or a (check_account, unlock) pair, not %s" % type(source).__name__)


def masked(fields):
    """A copy of a request dict that is safe to show and to write as JSON:
    every value whose key names a password is replaced by MASK, and keys
    that are not texts are given as their repr."""
    safe = {}
    for key, value in fields.items():
        name = key if isinstance(key, str) else repr(key)
        safe[name] = MASK if "pass" in name.lower() else value
    return safe


class _BadRequest(Exception):
    pass


def read_request_value(query):
    """The dict carried by a /wservice.action query, or raise _BadRequest."""
    if query.startswith(QUERY_KEY + "="):
        raw = query[len(QUERY_KEY) + 1:]
    else:
        at = query.find("&" + QUERY_KEY + "=")
        if at < 0:
            raise _BadRequest("the query has no %s" % QUERY_KEY)
        raw = query[at + len(QUERY_KEY) + 2:]
    if len(raw) > 3 * MAX_VALUE_LENGTH:
        raise _BadRequest("%s is too long" % QUERY_KEY)
    try:
        text = unquote(raw, errors="strict")
    except UnicodeDecodeError:
        raise _BadRequest("%s is not UTF-8 once percent-decoded" % QUERY_KEY) from None
    if len(text) > MAX_VALUE_LENGTH:
        raise _BadRequest("%s is too long" % QUERY_KEY)
    try:
        value = ast.literal_eval(text)
    except Exception:
        # Its text would quote the input, password and all.
        raise _BadRequest("%s is not a Python literal" % QUERY_KEY) from None
    if not isinstance(value, dict):
        raise _BadRequest("%s is a %s, not a dict" % (QUERY_KEY, type(value).__name__))
    return value


class _Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class _Handler(http.server.BaseHTTPRequestHandler):
    server_version = "MainServer/1.0"
    # A client that opens a connection and sends nothing must not keep a
    # thread forever.
    timeout = 10

    def do_GET(self):
        owner = self.server.owner
        split = urlsplit(self.path)
        if split.path != PATH:
            self._answer(404, {"status": "2", "msg": "no such path"})
            return
        code, body = owner.handle_query(split.query)
        self._answer(code, body)

    def _answer(self, code, body):
        data = json.dumps(body).encode("utf-8")
        self.send_response(code)
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def send_error(self, code, message=None, explain=None):
        # The stock page quotes the request line, which holds the password.
        self.close_connection = True
        if getattr(self, "request_version", "HTTP/0.9") == "HTTP/0.9":
            # An unreadable request line leaves the version unknown; answer
            # with a status line all the same.
            self.request_version = "HTTP/1.0"
        try:
            self._answer(code, {"status": "2", "msg": "bad HTTP request"})
        except OSError:
            pass

    def log_request(self, code="-", size="-"):
        command = getattr(self, "command", None) or "-"
        path = urlsplit(getattr(self, "path", None) or "").path or "-"
        log.info("%s %s -> %s", command, path, code)

    def log_message(self, format, *args):
        # Only reached for errors; their arguments may hold the raw query.
        log.warning("malformed HTTP request from %s", self.client_address[0])


class MainServer(object):
    """The main server on loopback, run in a background thread.

    MainServer(session, agent_uuid=..., unlock_delay=0.2, host="127.0.0.1",
    port=0, transcript=None): ``session`` is the desktop or its callbacks
    (see session_callbacks); ``agent_uuid`` the only agent_no accepted
    (compared as text); ``transcript`` an optional path to which each
    request record is appended as one JSON line.
    ``requests`` holds the records of all requests received, passwords
    masked; ``unlocks`` counts the unlocks done.
    """

    def __init__(self, session, agent_uuid, unlock_delay=0.2, host="127.0.0.1",
                 port=0, transcript=None):
        self.session = session_callbacks(session)
        self.agent_uuid = agent_uuid
        self.unlock_delay = unlock_delay
        self.host = host
        self.requested_port = port
        self.transcript = transcript
        self.requests = []
        self.unlocks = 0
        self.unlock_errors = []
        self._lock = threading.Lock()
        self._timers = []
        self._server = None
        self._thread = None

    # -- lifecycle ---------------------------------------------------------

    @property
    def port(self):
        if self._server is None:
            raise RuntimeError("the server is not running")
        return self._server.server_address[1]

    @property
    def url(self):
        return "http://%s:%d%s" % (self.host, self.port, PATH)

    def start(self):
        if self._server is not None:
            raise RuntimeError("the server is already running")
        server = _Server((self.host, self.requested_port), _Handler)
        server.owner = self
        self._server = server
        self._thread = threading.Thread(target=server.serve_forever,
                                        kwargs={"poll_interval": 0.05},
                                        name="mainserver", daemon=True)
        self._thread.start()
        return self

    def stop(self):
        """Stop serving and cancel unlocks not yet done. Safe to repeat."""
        server, thread = self._server, self._thread
        if server is None:
            return
        server.shutdown()
        server.server_close()
        thread.join()
        with self._lock:
            timers, self._timers = self._timers, []
        for timer in timers:
            timer.cancel()
        for timer in timers:
            timer.join()
        self._server = None
        self._thread = None

    def __enter__(self):
        if self._server is None:
            self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    # -- requests ------------------------------------------------------------

    def handle_query(self, query):
        """Answer one /wservice.action query: (HTTP code, JSON body)."""
        record = {"time": time.time(), "path": PATH}
        try:
            fields = read_request_value(query)
        except _BadRequest as exc:
            code, body = 400, {"status": "2", "msg": str(exc)}
        else:
            record["fields"] = masked(fields)
            code, body = self._decide(fields)
        record["http_status"] = code
        record["answer"] = body
        self._keep(record)
        return code, body

    def _decide(self, fields):
        if fields.get("msg_type") != "rpa" or fields.get("a") != "conn_desk":
            return 200, {"status": "1", "msg": "unsupported request type"}
        for key in ("agent_no",) + ACCOUNT_FIELDS:
            if key not in fields:
                return 400, {"status": "2", "msg": "%s is missing" % key}
        for key in ACCOUNT_FIELDS:
            if not isinstance(fields[key], str):
                return 400, {"status": "2", "msg": "%s is not a text" % key}
        if str(fields["agent_no"]) != str(self.agent_uuid):
            return 200, {"status": "1", "msg": "unknown agent"}
        try:
            accepted = self.session.check_account(
                fields["user_name"], fields["user_pass"], fields["user_domain"])
        except Exception as exc:
            log.error("checking the account failed: %s", type(exc).__name__)
            return 500, {"status": "1", "msg": "the account could not be checked"}
        if not accepted:
            return 200, {"status": "1", "msg": "the session refused the account"}
        self._schedule_unlock()
        return 200, {"status": "0"}

    def _schedule_unlock(self):
        timer = threading.Timer(self.unlock_delay, self._unlock)
        timer.daemon = True
        with self._lock:
            self._timers = [t for t in self._timers if t.is_alive()]
            self._timers.append(timer)
        timer.start()

    def _unlock(self):
        try:
            self.session.unlock()
        except Exception as exc:
            log.error("unlocking the session failed: %s: %s", type(exc).__name__, exc)
            with self._lock:
                self.unlock_errors.append(exc)
            return
        with self._lock:
            self.unlocks += 1
        log.info("session unlocked")

    def _keep(self, record):
        with self._lock:
            self.requests.append(record)
            if self.transcript:
                with open(self.transcript, "a", encoding="utf-8") as handle:
                    handle.write(json.dumps(record, default=repr, ensure_ascii=False))
                    handle.write("\n")


def _desktop_session():
    if not os.environ.get("SIMHOST_STATE"):
        raise SystemExit("mainserver: SIMHOST_STATE does not name a simulated desktop")
    from simhost.desktop import Desktop
    return session_callbacks(Desktop())


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m simhost.mainserver",
                                     description="The robot's main server on loopback.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--agent-uuid", default=os.environ.get("VULO_AGENT_UUID"),
                        help="accepted agent_no (default: $VULO_AGENT_UUID)")
    parser.add_argument("--unlock-delay", type=float, default=0.2,
                        help="seconds between accepting and unlocking")
    parser.add_argument("--transcript", help="append request records to this file")
    options = parser.parse_args(argv)
    if not options.agent_uuid:
        parser.error("--agent-uuid or VULO_AGENT_UUID is required")
    logging.basicConfig(level=logging.INFO, stream=sys.stderr,
                        format="%(asctime)s %(name)s %(message)s")
    server = MainServer(_desktop_session(), agent_uuid=options.agent_uuid,
                        unlock_delay=options.unlock_delay, host=options.host,
                        port=options.port, transcript=options.transcript)
    stopped = threading.Event()
    signal.signal(signal.SIGTERM, lambda *args: stopped.set())
    with server:
        sys.stdout.write("listening on %s:%d\n" % (options.host, server.port))
        sys.stdout.flush()
        try:
            while not stopped.wait(0.2):
                pass
        except KeyboardInterrupt:
            pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
