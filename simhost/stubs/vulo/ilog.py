"""Logging and the robot's server settings."""

import logging
import os
import sys

from vulo import _settings

__all__ = ["ILog", "RpaServer"]


class ILog(object):
    """A logger for one source file.

    ILog(path) logs through the standard ``logging`` package, on the logger
    named after the file's base name without its extensions (``zede`` for
    ``.../zede.cp36-win32.pyd``), so the application decides where the
    lines go by configuring ``logging``.

    ``echo_msg`` is for lines the operator should see while the robot runs:
    it logs at INFO and also writes the line, with a line end, to the
    standard output of the moment (``sys.stdout`` is looked up per call).
    """

    def __init__(self, path):
        base = os.path.basename(os.fspath(path))
        name = base.split(".", 1)[0] or base or "vulo"
        self.name = name
        self.logger = logging.getLogger(name)

    def debug(self, text):
        self.logger.debug("%s", text)

    def info(self, text):
        self.logger.info("%s", text)

    def error(self, text):
        self.logger.error("%s", text)

    def echo_msg(self, text):
        self.logger.info("%s", text)
        out = sys.stdout
        if out is not None:
            out.write("%s\n" % (text,))
            out.flush()


class RpaServer(object):
    """Where the robot's main server is and who this agent is.

    Each attribute comes from its environment variable or, failing that,
    from section [rpa_server] of the config file:

    AgentUUID    VULO_AGENT_UUID    key AgentUUID
    MainServer   VULO_MAIN_SERVER   key MainServer
    ServicePort  VULO_SERVICE_PORT  key ServicePort (an integer 1..65535)

    A missing setting raises ``vulo._settings.SettingError``.
    """

    SECTION = "rpa_server"

    def __init__(self):
        self.AgentUUID = _settings.require(
            "VULO_AGENT_UUID", self.SECTION, "AgentUUID", "the agent's identity")
        self.MainServer = _settings.require(
            "VULO_MAIN_SERVER", self.SECTION, "MainServer", "the main server's host")
        port = _settings.require(
            "VULO_SERVICE_PORT", self.SECTION, "ServicePort", "the main server's port")
        try:
            number = int(port)
        except ValueError:
            number = 0
        if not 0 < number < 65536:
            raise _settings.SettingError(
                "the main server's port must be an integer from 1 to 65535, got %r"
                % (port,))
        self.ServicePort = number

    def __repr__(self):
        return "RpaServer(AgentUUID=%r, MainServer=%r, ServicePort=%r)" % (
            self.AgentUUID, self.MainServer, self.ServicePort)
