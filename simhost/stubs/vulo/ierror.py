"""Errors that the window commands raise."""

__all__ = ["WinNotFoundError"]


class WinNotFoundError(Exception):
    """A window could not be found or brought into the wanted state."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message
