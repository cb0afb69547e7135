"""An interpreter for the part of the AutoIt language that the robot's
window scripts use, with the simulated desktop as its window source.

Run a script with ``python -m simhost.autoit SCRIPT.au3``; runner_command()
gives a command line for VULO_AUTOIT_RUNNER that works from any directory
and without PYTHONPATH.
"""

import os
import shlex
import sys

from .errors import ScriptError
from .interpreter import FUNCTIONS, Interpreter, run_script

__all__ = ["ScriptError", "FUNCTIONS", "Interpreter", "run_script", "runner_command"]


def runner_command(python=None):
    """The command line that runs a script with this interpreter; the
    script's path is to be appended."""
    here = os.path.dirname(os.path.abspath(__file__))
    return " ".join(shlex.quote(word) for word in (python or sys.executable, here))
