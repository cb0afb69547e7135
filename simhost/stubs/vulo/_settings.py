"""Reading the package's settings.

Every setting has an environment variable and a key in an INI file whose
path is given by VULO_CONFIG. The environment wins, so a test or a single
run can override the file without editing it.
"""

import configparser
import os

CONFIG_ENV = "VULO_CONFIG"


class SettingError(LookupError):
    """A setting is missing or has an unusable value."""


def _read_config():
    path = os.environ.get(CONFIG_ENV)
    if not path:
        return None, None
    parser = configparser.ConfigParser(interpolation=None)
    try:
        with open(path, encoding="utf-8") as handle:
            parser.read_file(handle)
    except OSError as exc:
        raise SettingError("cannot read the config file %s named by %s: %s"
                           % (path, CONFIG_ENV, exc.strerror or exc)) from None
    except configparser.Error as exc:
        raise SettingError("config file %s is not valid INI: %s"
                           % (path, exc)) from None
    return parser, path


def lookup(env_name, section, key):
    """Return the setting as text, or None when it is set nowhere.

    An empty value counts as not set: an empty secret or server name is
    never meant.
    """
    value = os.environ.get(env_name)
    if value:
        return value
    parser, _ = _read_config()
    if parser is not None and parser.has_option(section, key):
        value = parser.get(section, key).strip()
        if value:
            return value
    return None


def require(env_name, section, key, what):
    value = lookup(env_name, section, key)
    if value is None:
        where = "environment variable %s" % env_name
        config = os.environ.get(CONFIG_ENV)
        if config:
            where += " or key %r in section [%s] of %s" % (key, section, config)
        else:
            where += " (or key %r in section [%s] of the file named by %s)" % (
                key, section, CONFIG_ENV)
        raise SettingError("%s is not configured: set %s" % (what, where))
    return value


def number(env_name, section, key, default, what):
    """A positive finite number setting, with a default."""
    text = lookup(env_name, section, key)
    if text is None:
        return default
    try:
        value = float(text)
    except ValueError:
        raise SettingError("%s must be a number of seconds, %s is %r"
                           % (what, env_name, text)) from None
    if not (value > 0 and value < float("inf")):
        raise SettingError("%s must be a positive number of seconds, %s is %r"
                           % (what, env_name, text))
    if value == int(value):
        return int(value)
    return value
