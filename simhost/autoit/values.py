"""AutoIt values and the conversions between them.

Scripts see texts (str), integers, floats, booleans, window handles and
arrays. Conversions follow AutoIt's rules: a text used as a number is
read from its leading numeric part ("12abc" is 12, "abc" is 0); a text
used as a condition is true when it is not empty; numbers print without
a trailing ".0" when they are whole.
"""

import math
import re

_NUMBER_PREFIX = re.compile(
    r"\s*([+-]?)(?:0[xX]([0-9A-Fa-f]+)|((?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?))")

_INT64 = 1 << 63


class Handle(object):
    """A window handle: compared and printed by its numeric value."""

    __slots__ = ("value",)

    def __init__(self, value):
        self.value = int(value)

    def __eq__(self, other):
        return isinstance(other, Handle) and other.value == self.value

    def __ne__(self, other):
        return not self == other

    def __hash__(self):
        return hash(self.value)

    def __repr__(self):
        return "Handle(0x%08X)" % self.value


class Array(object):
    """A rectangular array of any number of dimensions, stored row-major."""

    __slots__ = ("dims", "cells")

    def __init__(self, dims, cells=None):
        self.dims = tuple(dims)
        size = 1
        for dim in self.dims:
            size *= dim
        if cells is None:
            cells = [""] * size
        if len(cells) != size:
            raise ValueError("array of %r needs %d cells, got %d" % (dims, size, len(cells)))
        self.cells = list(cells)

    def offset(self, indexes):
        """Flat position of ``indexes``, or None when one is out of range."""
        position = 0
        for index, dim in zip(indexes, self.dims):
            if not 0 <= index < dim:
                return None
            position = position * dim + index
        return position

    def describe(self):
        return "x".join(str(dim) for dim in self.dims)


class ValueProblem(Exception):
    """A value of the wrong kind; the evaluator adds the line number."""


def _scalar(value, use):
    if isinstance(value, Array):
        raise ValueProblem("an array cannot be used as %s" % use)
    return value


def to_number(value):
    value = _scalar(value, "a number")
    if isinstance(value, bool):
        return 1 if value else 0
    if isinstance(value, (int, float)):
        return value
    if isinstance(value, Handle):
        return value.value
    match = _NUMBER_PREFIX.match(value)
    if not match:
        return 0
    sign = -1 if match.group(1) == "-" else 1
    if match.group(2) is not None:
        return sign * int(match.group(2), 16)
    digits = match.group(3)
    if "." in digits or "e" in digits or "E" in digits:
        return sign * float(digits)
    return sign * int(digits)


def format_number(number):
    if isinstance(number, int):
        return str(number)
    if math.isnan(number):
        return "-1.#IND"
    if math.isinf(number):
        return "1.#INF" if number > 0 else "-1.#INF"
    if number.is_integer() and abs(number) < 1e15:
        return str(int(number))
    return "%.15g" % number


def to_text(value):
    value = _scalar(value, "a text")
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "True" if value else "False"
    if isinstance(value, Handle):
        return "0x%08X" % value.value
    return format_number(value)


def truthy(value):
    value = _scalar(value, "a condition")
    if isinstance(value, str):
        return value != ""
    if isinstance(value, Handle):
        return value.value != 0
    return bool(value)


def to_int32(value):
    """The 32-bit signed integer that AutoIt's Bit* functions work on."""
    number = to_number(value)
    if isinstance(number, float):
        if math.isnan(number) or math.isinf(number):
            return 0
        number = int(number)
    number &= 0xFFFFFFFF
    return number - 0x100000000 if number & 0x80000000 else number


def _both_texts(left, right):
    return isinstance(left, str) and isinstance(right, str)


def compare(op, left, right):
    """AutoIt comparison: texts with each other as texts (case-insensitive
    except for "=="), anything else as numbers."""
    left = _scalar(left, "an operand of " + op)
    right = _scalar(right, "an operand of " + op)
    if op == "==":
        return to_text(left) == to_text(right)
    if _both_texts(left, right):
        a, b = left.lower(), right.lower()
    elif isinstance(left, Handle) and isinstance(right, Handle):
        a, b = left.value, right.value
    else:
        a, b = to_number(left), to_number(right)
    if op == "=":
        return a == b
    if op == "<>":
        return a != b
    if op == "<":
        return a < b
    if op == ">":
        return a > b
    if op == "<=":
        return a <= b
    return a >= b


def arithmetic(op, left, right):
    a = to_number(left)
    b = to_number(right)
    if op in ("+", "-", "*"):
        if op == "+":
            result = a + b
        elif op == "-":
            result = a - b
        else:
            result = a * b
        # Past 64 bits AutoIt goes over to floating point.
        if isinstance(result, int) and not -_INT64 <= result < _INT64:
            return float(result)
        return result
    if op == "/":
        if b == 0:
            if a == 0 or (isinstance(a, float) and math.isnan(a)):
                return float("nan")
            return math.copysign(float("inf"), a)
        return a / b
    # "^"
    try:
        result = float(a) ** float(b)
    except ZeroDivisionError:
        return float("inf")
    except OverflowError:
        return float("inf")
    if isinstance(result, complex):
        return float("nan")
    return result
