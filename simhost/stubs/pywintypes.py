"""The error type of the Windows extension modules (simulated host)."""


class error(Exception):
    """args are (winerror, funcname, strerror), as the real type has them."""

    def __init__(self, winerror, funcname, strerror):
        Exception.__init__(self, winerror, funcname, strerror)
        self.winerror = winerror
        self.funcname = funcname
        self.strerror = strerror
