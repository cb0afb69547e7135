"""The one error type of the interpreter."""


class ScriptError(Exception):
    """An error in a script, found while reading or while running it."""

    def __init__(self, line, message):
        super().__init__(line, message)
        self.line = line
        self.message = message

    def __str__(self):
        if self.line is None:
            return self.message
        return "line %d: %s" % (self.line, self.message)
