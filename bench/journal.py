"""A recording wrapper for the stand-ins, to show that both sides make the
same outside calls in the same order (and to count them).

Spy(target, who, journal) forwards attribute reads, attribute writes and calls
to the target. Every call is written into the journal as (who, arguments,
keywords); what a call returns is wrapped again when it is an object whose
own calls matter (a loaded library, a process, a registry key, a response).
Spies handed back into another stand-in are unwrapped first.
"""

import types

_PLAIN = (int, float, complex, str, bytes, bool, type(None), tuple, list, dict, BaseException)


class Spy(object):
    __slots__ = ("_target", "_who", "_journal")

    def __init__(self, target, who, journal):
        object.__setattr__(self, "_target", target)
        object.__setattr__(self, "_who", who)
        object.__setattr__(self, "_journal", journal)

    def __getattr__(self, name):
        return wrap(getattr(self._target, name), self._who + "." + name, self._journal)

    def __setattr__(self, name, value):
        setattr(self._target, name, unwrap(value))

    def __call__(self, *args, **kwargs):
        args = tuple(unwrap(arg) for arg in args)
        kwargs = dict((key, unwrap(value)) for key, value in kwargs.items())
        self._journal.append((self._who, normal(args), normal(sorted(kwargs.items()))))
        # A function handed over (the enumeration's visitor) is replayed as one
        # that does nothing: what it does is the caller's work, recorded apart.
        again = [self._target, tuple(_visitor if _is_function(arg) else arg for arg in args), kwargs,
                 False]
        self._journal.replay.append(again)
        try:
            result = self._target(*args, **kwargs)
        except Exception:
            again[3] = True
            raise
        return wrap(result, self._who + "()", self._journal)


def _is_function(value):
    return isinstance(value, (types.FunctionType, types.BuiltinFunctionType))


def _visitor(*args):
    return None


class Journal(list):
    """The calls recorded, as (who, arguments, keywords); `replay` holds the
    same calls as (callable, arguments, keywords, raised) to make them again."""

    def __init__(self):
        list.__init__(self)
        self.replay = []


def replayer(replay):
    """A function that makes the recorded calls again, one after the other,
    with nothing else around them: what the outside calls alone cost."""
    lines = []
    names = {}
    for index, (function, args, kwargs, raised) in enumerate(replay):
        names["f%d" % index] = function
        passed = []
        for position, value in enumerate(args):
            names["a%d_%d" % (index, position)] = value
            passed.append("a%d_%d" % (index, position))
        for key, value in kwargs.items():
            names["k%d_%s" % (index, key)] = value
            passed.append("%s=k%d_%s" % (key, index, key))
        call = "f%d(%s)" % (index, ", ".join(passed))
        if raised:
            lines += ["    try:", "        " + call, "    except Exception:", "        pass"]
        else:
            lines.append("    " + call)
    source = "def replay():\n" + ("\n".join(lines) if lines else "    pass") + "\n"
    exec(compile(source, "<replay>", "exec"), names)
    return names["replay"]


def wrap(value, who, journal):
    if isinstance(value, _PLAIN):
        return value
    return Spy(value, who, journal)


def unwrap(value):
    while isinstance(value, Spy):
        value = object.__getattribute__(value, "_target")
    return value


def normal(value):
    """A form of an argument that compares equal between the two sides: what
    differs by nature (a visitor function of C or of Python) shows by name."""
    if isinstance(value, (list, tuple)):
        return tuple(normal(item) for item in value)
    if isinstance(value, dict):
        return tuple((normal(key), normal(item)) for key, item in value.items())
    if isinstance(value, (int, float, str, bytes, bool, type(None))):
        return value
    if callable(value):
        return "<callable %s>" % getattr(value, "__name__", type(value).__name__)
    return "<%s>" % type(value).__name__


def outcome(function, args, kwargs):
    """What a call gave: ("return", value) or ("raise", class name, args)."""
    try:
        return ("return", normal(function(*args, **kwargs)))
    except Exception as error:  # the outcome is what we compare
        return ("raise", type(error).__name__, normal(error.args))
