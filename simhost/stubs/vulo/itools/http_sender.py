"""Posting JSON to the robot's services."""

import requests

__all__ = ["send_json", "DEFAULT_TIMEOUT"]

DEFAULT_TIMEOUT = 10


def send_json(url, payload, timeout=DEFAULT_TIMEOUT):
    """POST ``payload`` as JSON to ``url`` and return the decoded answer.

    An HTTP error status raises ``requests.HTTPError``; an empty answer body
    gives None; a body that is not JSON raises ValueError.
    """
    response = requests.post(url, json=payload, timeout=timeout)
    response.raise_for_status()
    if not response.content:
        return None
    return response.json()
