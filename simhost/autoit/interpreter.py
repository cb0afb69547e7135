"""Running a parsed script.

The interpreter knows the desktop only through two callables:
``list_windows()`` gives (title, handle) pairs for every top-level window,
top of the Z order first, and ``window_state(handle)`` gives AutoIt's
state bits of a window (1 exists, 2 visible, 4 enabled, 8 active,
16 minimised, 32 maximised), 0 or None for a handle that names no window.
Output of ConsoleWrite goes to ``write``, a callable taking bytes.
"""

import math

from . import syntax
from .errors import ScriptError
from .values import (Array, Handle, ValueProblem, arithmetic, compare,
                     to_int32, to_number, to_text, truthy)


class Function(object):
    """A built-in function: its arity and what it does."""

    def __init__(self, name, least, most, run, too_many=None):
        self.name = name
        self.least = least
        self.most = most
        self.run = run            # run(interpreter, args, line) -> value
        self.too_many = too_many  # why more arguments are refused, if not arity

    def check_arity(self, count, line):
        if count > self.most and self.too_many:
            raise ScriptError(line, "%s(): %s" % (self.name, self.too_many))
        if not self.least <= count <= self.most:
            if self.least == self.most:
                wanted = str(self.least)
            else:
                wanted = "%d to %d" % (self.least, self.most)
            raise ScriptError(line, "%s() takes %s argument%s, got %d" % (
                self.name, wanted, "" if wanted == "1" else "s", count))


def _win_list(interpreter, args, line):
    try:
        windows = [(title, handle) for title, handle in interpreter.list_windows()]
    except Exception as exc:
        raise ScriptError(line, "WinList(): cannot read the desktop: %s" % exc)
    rows = len(windows) + 1
    cells = [len(windows), ""]
    for title, handle in windows:
        cells.append(str(title))
        cells.append(Handle(handle))
    return Array((rows, 2), cells)


def _win_get_state(interpreter, args, line):
    handle = args[0]
    if not isinstance(handle, Handle):
        raise ScriptError(line, "WinGetState() needs a window handle; "
                                "finding a window by its title is not supported")
    try:
        state = interpreter.window_state(handle.value)
    except Exception as exc:
        raise ScriptError(line, "WinGetState(): cannot read the desktop: %s" % exc)
    return int(state or 0)


def _bit_and(interpreter, args, line):
    result = -1
    for value in args:
        result &= to_int32(value)
    return result


def _console_write(interpreter, args, line):
    text = to_text(args[0])
    # A title may hold a lone surrogate; it comes out as "?" rather than
    # stopping the script.
    interpreter.write(text.encode("utf-8", "replace"))
    return len(text)


FUNCTIONS = dict((function.name.lower(), function) for function in (
    Function("WinList", 0, 0, _win_list,
             too_many="filtering by title or text is not supported"),
    Function("WinGetState", 1, 1, _win_get_state,
             too_many="a window text argument is not supported"),
    Function("BitAND", 2, 255, _bit_and),
    Function("ConsoleWrite", 1, 1, _console_write),
))


class Interpreter(object):
    def __init__(self, list_windows, window_state, write):
        self.list_windows = list_windows
        self.window_state = window_state
        self.write = write
        self.variables = {}
        self.line = None

    def run(self, statements):
        try:
            self._block(statements)
        except RecursionError:
            raise ScriptError(self.line, "nested too deeply to run") from None

    def _block(self, statements):
        for statement in statements:
            self.line = statement.line
            try:
                self._statement(statement)
            except ValueProblem as problem:
                raise ScriptError(self.line, str(problem)) from None

    def _statement(self, node):
        kind = type(node)
        if kind is syntax.Assign:
            value = self.evaluate(node.value)
            if node.op != "=":
                if node.key not in self.variables:
                    raise ScriptError(node.line, "variable $%s used without being declared"
                                      % node.name)
                current = self.variables[node.key]
                if node.op == "&=":
                    value = to_text(current) + to_text(value)
                else:
                    value = arithmetic(node.op[0], current, value)
            self.variables[node.key] = value
        elif kind is syntax.CallStatement:
            self.evaluate(node.call)
        elif kind is syntax.IfBlock:
            for condition, body in node.branches:
                if truthy(self.evaluate(condition)):
                    self._block(body)
                    return
            self._block(node.otherwise)
        elif kind is syntax.ForLoop:
            self._for(node)
        elif kind is syntax.Declare:
            for key, name, expression in node.items:
                self.variables[key] = "" if expression is None else self.evaluate(expression)
        else:
            raise AssertionError("unknown statement %r" % (node,))

    def _for(self, node):
        start = to_number(self.evaluate(node.start))
        end = to_number(self.evaluate(node.end))
        step = 1 if node.step is None else to_number(self.evaluate(node.step))
        for name, value in (("start", start), ("end", end), ("Step", step)):
            if isinstance(value, float) and not math.isfinite(value):
                raise ScriptError(node.line, "For loop %s is not a finite number" % name)
        if step == 0:
            raise ScriptError(node.line, "For loop Step must not be 0")
        # The bounds are taken once, and the counter is kept apart from the
        # loop variable, so the body cannot stretch the loop.
        counter = start
        while (counter <= end) if step > 0 else (counter >= end):
            self.variables[node.key] = counter
            self._block(node.body)
            following = counter + step
            if following == counter:
                raise ScriptError(node.line, "For loop Step is too small to advance $%s"
                                  % node.name)
            counter = following
            self.line = node.line

    def evaluate(self, node):
        kind = type(node)
        if kind is syntax.Literal:
            return node.value
        if kind is syntax.Variable:
            try:
                return self.variables[node.key]
            except KeyError:
                raise ScriptError(node.line, "variable $%s used without being declared"
                                  % node.name) from None
        if kind is syntax.Binary:
            left = self.evaluate(node.left)
            right = self.evaluate(node.right)
            if node.op == "&":
                return to_text(left) + to_text(right)
            if node.op in ("+", "-", "*", "/", "^"):
                return arithmetic(node.op, left, right)
            return compare(node.op, left, right)
        if kind is syntax.Logical:
            left = truthy(self.evaluate(node.left))
            if node.op == "and":
                return left and truthy(self.evaluate(node.right))
            return left or truthy(self.evaluate(node.right))
        if kind is syntax.Index:
            return self._index(node)
        if kind is syntax.Call:
            args = [self.evaluate(arg) for arg in node.args]
            return node.function.run(self, args, node.line)
        if kind is syntax.Unary:
            operand = self.evaluate(node.operand)
            if node.op == "not":
                return not truthy(operand)
            number = to_number(operand)
            return -number if node.op == "-" else number
        raise AssertionError("unknown expression %r" % (node,))

    def _index(self, node):
        base = self.evaluate(node.base)
        what = "$" + node.base.name if type(node.base) is syntax.Variable else "the value"
        if not isinstance(base, Array):
            raise ScriptError(node.line, "subscript used on %s, which is not an array" % what)
        indexes = []
        for subscript in node.subscripts:
            number = to_number(self.evaluate(subscript))
            if isinstance(number, float):
                if not math.isfinite(number):
                    raise ScriptError(node.line, "array index of %s is not a finite number"
                                      % what)
                number = int(number)
            indexes.append(number)
        shown = "".join("[%d]" % index for index in indexes)
        if len(indexes) != len(base.dims):
            raise ScriptError(node.line, "%s has %d dimension%s, not %d subscript%s (%s)" % (
                what, len(base.dims), "" if len(base.dims) == 1 else "s",
                len(indexes), "" if len(indexes) == 1 else "s", shown))
        offset = base.offset(indexes)
        if offset is None:
            raise ScriptError(node.line, "array index %s is out of range for %s (%s)"
                              % (shown, what, base.describe()))
        return base.cells[offset]


def run_script(source, list_windows, window_state, write):
    """Parse ``source`` whole, then run it; raises ScriptError."""
    statements = syntax.parse(source, FUNCTIONS)
    Interpreter(list_windows, window_state, write).run(statements)
