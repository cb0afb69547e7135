"""Host package of the robot: logger, constants, errors, password cipher
and the AutoIt script runner.

Settings are read from environment variables first and from an INI file
(path in VULO_CONFIG) second; see ``vulo._settings``.
"""
