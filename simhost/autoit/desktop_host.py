"""The interpreter's window source on the simulated desktop."""

from simhost.desktop import Desktop


class DesktopHost(object):
    """list_windows / window_state over a simhost Desktop."""

    def __init__(self, desktop):
        self.desktop = desktop

    @classmethod
    def from_environment(cls):
        """The desktop named by SIMHOST_STATE."""
        return cls(Desktop())

    def list_windows(self):
        return [(window.title, window.handle) for window in self.desktop.windows()]

    def window_state(self, handle):
        return self.desktop.autoit_state(handle)
