"""Timing constants of the window commands.

WAIT_FOR: how long a command waits for a window, in seconds.
TRY_INTERVAL: the pause between two attempts, in seconds.
Both are read once, when this module is first imported, from
VULO_WAIT_FOR / VULO_TRY_INTERVAL (or keys wait_for / try_interval of
section [vulo] in the config file).
"""

from vulo import _settings

__all__ = ["WAIT_FOR", "TRY_INTERVAL"]

WAIT_FOR = _settings.number("VULO_WAIT_FOR", "vulo", "wait_for", 5, "WAIT_FOR")
TRY_INTERVAL = _settings.number("VULO_TRY_INTERVAL", "vulo", "try_interval",
                                0.5, "TRY_INTERVAL")
