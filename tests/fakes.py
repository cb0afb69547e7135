"""Recording fakes for the names the module looks up at each use.

Every fake writes what it was asked into one shared call journal, so a test
can compare the whole order of outside calls across fakes at once.
"""


# The Windows constants the window reports read, with their standard values.
GWL_STYLE = -16
GWL_EXSTYLE = -20
GW_HWNDNEXT = 2
WS_VISIBLE = 0x10000000
WS_MINIMIZE = 0x20000000
WS_MAXIMIZE = 0x01000000
WS_THICKFRAME = 0x00040000
WS_CAPTION = 0x00C00000
WS_POPUP = -0x80000000  # a LONG as GetWindowLong gives it: the high bit makes it negative
WS_EX_TOPMOST = 0x00000008


class Journal(list):
    """The calls made, in order, as tuples: (who, what, *arguments)."""

    def of(self, who):
        return [entry[1:] for entry in self if entry[0] == who]


class VirtualClock:
    """Stands in for the `time` module: `sleep` advances `time` instantly."""

    def __init__(self, journal, start=1000.0, tick=0.0):
        self.journal = journal
        self.now = start
        self.tick = tick  # seconds each reading of the clock costs
        self.sleeps = []

    def time(self):
        self.journal.append(("time", "time"))
        value = self.now
        self.now += self.tick
        return value

    def sleep(self, seconds):
        self.journal.append(("time", "sleep", seconds))
        self.sleeps.append(seconds)
        self.now += seconds


class RecordingLogger:
    def __init__(self, journal):
        self.journal = journal
        self.lines = []

    def debug(self, text):
        self.journal.append(("log", "debug", text))
        self.lines.append(("debug", text))

    def echo_msg(self, text):
        self.journal.append(("log", "echo_msg", text))
        self.lines.append(("echo_msg", text))

    @property
    def texts(self):
        return [text for _, text in self.lines]


class FakeLibrary:
    """A library object whose exports answer from a script.

    `answers[name]` is a list of results handed out in turn (the last one
    repeats), a callable taking the arguments, or an exception to raise.
    """

    def __init__(self, journal, who, **answers):
        self._journal = journal
        self._who = who
        self._answers = dict(answers)
        self._exports = {}

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        if name not in self._answers:
            raise AttributeError("function '%s' not found" % name)
        if name not in self._exports:
            self._exports[name] = Export(self, name)
        return self._exports[name]

    def answer(self, name, *args):
        self._journal.append((self._who, name) + args)
        answer = self._answers[name]
        if isinstance(answer, BaseException):
            raise answer
        if callable(answer):
            return answer(*args)
        if isinstance(answer, list):
            return answer.pop(0) if len(answer) > 1 else answer[0]
        return answer


class Export:
    def __init__(self, library, name):
        self._library = library
        self._name = name
        self.restype = None
        self.argtypes = None

    def __call__(self, *args):
        return self._library.answer(self._name, *args)


class FakeLoader:
    """Stands in for `windll`: LoadLibrary hands out the library of a path."""

    def __init__(self, journal, libraries):
        self.journal = journal
        self.libraries = libraries

    def LoadLibrary(self, path):
        self.journal.append(("windll", "LoadLibrary", path))
        if path not in self.libraries:
            raise OSError("%s: cannot open shared object file: No such file or directory" % path)
        return self.libraries[path]
