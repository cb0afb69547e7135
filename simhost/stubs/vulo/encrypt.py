"""Password cipher.

Passwords are kept in a stored form: "v1:" followed by the standard base64
of a 12-byte nonce and the AES-256-GCM ciphertext with its 16-byte tag.
The key is derived with HKDF-SHA256 from the secret in VULO_SECRET_KEY (or
key secret_key of section [vulo] in the config file); there is no built-in
key, so without that setting both directions raise SettingError. The secret
should be random (for instance 32 random bytes in base64): the derivation
is not meant to stretch a memorable password.

Errors about a stored form never quote it or the clear text.
"""

import base64
import binascii
import os

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.backends import default_backend
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

from vulo import _settings

__all__ = ["encrypt", "decrypt", "DecryptError", "SettingError"]

SettingError = _settings.SettingError

_PREFIX = "v1:"
_NONCE_SIZE = 12
_TAG_SIZE = 16
# Bound to the version so a future format cannot be fed to this one.
_ASSOCIATED = b"vulo password v1"


class DecryptError(ValueError):
    """A stored form that is damaged, foreign or made with another key."""


def _key():
    secret = _settings.require("VULO_SECRET_KEY", "vulo", "secret_key",
                               "the password cipher's secret")
    kdf = HKDF(algorithm=hashes.SHA256(), length=32, salt=None,
               info=b"vulo.encrypt key v1", backend=default_backend())
    return kdf.derive(secret.encode("utf-8"))


def encrypt(clear_text):
    """Return the stored form of ``clear_text`` (a text)."""
    if not isinstance(clear_text, str):
        raise TypeError("encrypt() needs a text, not %s" % type(clear_text).__name__)
    nonce = os.urandom(_NONCE_SIZE)
    sealed = AESGCM(_key()).encrypt(nonce, clear_text.encode("utf-8"), _ASSOCIATED)
    return _PREFIX + base64.b64encode(nonce + sealed).decode("ascii")


def decrypt(stored_text):
    """Return the clear text kept in ``stored_text``."""
    if not isinstance(stored_text, str):
        raise TypeError("decrypt() needs a text, not %s" % type(stored_text).__name__)
    key = _key()
    if not stored_text.startswith(_PREFIX):
        raise DecryptError("not a stored password: the version prefix %r is missing"
                           % _PREFIX)
    try:
        raw = base64.b64decode(stored_text[len(_PREFIX):].encode("ascii"),
                               validate=True)
    except (UnicodeEncodeError, binascii.Error, ValueError):
        raise DecryptError("stored password is not valid base64") from None
    if len(raw) < _NONCE_SIZE + _TAG_SIZE:
        raise DecryptError("stored password is too short")
    try:
        clear = AESGCM(key).decrypt(raw[:_NONCE_SIZE], raw[_NONCE_SIZE:], _ASSOCIATED)
    except InvalidTag:
        raise DecryptError("stored password does not authenticate: damaged, "
                           "or made with another secret") from None
    try:
        return clear.decode("utf-8")
    except UnicodeDecodeError:
        raise DecryptError("stored password does not hold UTF-8 text") from None
