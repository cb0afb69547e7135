"""Writing and running AutoIt scripts.

The runner is named by VULO_AUTOIT_RUNNER (or key autoit_runner of section
[vulo] in the config file): a command line, split like a POSIX shell would
(quote paths that hold blanks or backslashes), to which the script's path is
appended; on a robot machine it names AutoIt3.exe. VULO_AUTOIT_TIMEOUT
(autoit_timeout) bounds one run, in seconds, default 30.
"""

import os
import shlex
import signal
import subprocess
import tempfile

from vulo import _settings

__all__ = ["gen_au3_file", "run_autoit", "cleanup", "RunnerError",
           "RunnerTimeout", "DEFAULT_TIMEOUT"]

DEFAULT_TIMEOUT = 30


class RunnerError(RuntimeError):
    """The AutoIt runner is not configured or could not be started."""


class RunnerTimeout(RunnerError):
    """A script ran longer than the configured limit and was killed."""


def gen_au3_file(script_text):
    """Write ``script_text`` to a new .au3 file (UTF-8) and return its path.

    Each call makes its own file, so concurrent runs never share one. The
    text is written as it is, line ends included.
    """
    if not isinstance(script_text, str):
        raise TypeError("gen_au3_file() needs a text, not %s"
                        % type(script_text).__name__)
    fd, path = tempfile.mkstemp(prefix="vulo_", suffix=".au3")
    try:
        with os.fdopen(fd, "wb") as handle:
            handle.write(script_text.encode("utf-8"))
    except BaseException:
        cleanup(path)
        raise
    return path


def _runner_command():
    line = _settings.require("VULO_AUTOIT_RUNNER", "vulo", "autoit_runner",
                             "the AutoIt runner")
    try:
        words = shlex.split(line)
    except ValueError as exc:
        raise RunnerError("VULO_AUTOIT_RUNNER is not a valid command line: %s"
                          % exc) from None
    if not words:
        raise RunnerError("VULO_AUTOIT_RUNNER names no program")
    return words


def _kill(process):
    if os.name == "posix":
        # The runner may have started children of its own; they share the
        # group made for it and must not keep the pipes open.
        try:
            os.killpg(process.pid, signal.SIGKILL)
            return
        except OSError:
            pass
    process.kill()


def run_autoit(path):
    """Run the script at ``path`` and wait for it.

    Returns (exit status, standard error decoded as UTF-8, standard output
    as bytes). A run that outlasts the limit is killed and raises
    RunnerTimeout; a runner that cannot be started raises RunnerError.
    """
    command = _runner_command() + [os.fspath(path)]
    timeout = _settings.number("VULO_AUTOIT_TIMEOUT", "vulo", "autoit_timeout",
                               DEFAULT_TIMEOUT, "the AutoIt run time limit")
    options = {}
    if os.name == "posix":
        options["start_new_session"] = True
    try:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   **options)
    except OSError as exc:
        raise RunnerError("cannot start the AutoIt runner %r: %s"
                          % (command[0], exc.strerror or exc)) from None
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        _kill(process)
        try:
            process.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        raise RunnerTimeout("AutoIt script %s did not finish within %s s and was killed"
                            % (path, timeout)) from None
    except BaseException:
        _kill(process)
        process.wait()
        raise
    return process.returncode, err.decode("utf-8", "replace"), out


def cleanup(path):
    """Remove a script file made by gen_au3_file; a missing file is fine."""
    try:
        os.remove(path)
    except FileNotFoundError:
        pass
