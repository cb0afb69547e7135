"""Splitting a script into tokens, line by line.

AutoIt is line oriented: a statement ends at the end of its line, so each
physical line becomes one list of tokens. Keywords, function names and
variable names are case-insensitive; words and variables carry a folded
``key`` for lookups and their original spelling for messages.
"""

import re

from .errors import ScriptError

# Longest first, so "<>" is not read as "<" then ">".
_OPERATORS = ("<>", "<=", ">=", "==", "&=", "+=", "-=", "*=", "/=",
              "=", "<", ">", "&", "+", "-", "*", "/", "^",
              "(", ")", "[", "]", ",")

_NAME = re.compile(r"[A-Za-z0-9_]+")
_WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
_HEX = re.compile(r"0[xX][0-9A-Fa-f]+")
_DECIMAL = re.compile(r"(?:[0-9]+(?:\.[0-9]*)?|\.[0-9]+)(?:[eE][+-]?[0-9]+)?")
_LINE_BREAK = re.compile(r"\r\n|\r|\n")


class Token(object):
    __slots__ = ("kind", "value", "key", "line")

    def __init__(self, kind, value, line, key=None):
        self.kind = kind      # "var", "num", "str", "word" or "op"
        self.value = value    # spelling, number or string contents
        self.key = key        # folded name for "var" and "word"
        self.line = line

    def is_word(self, *keys):
        return self.kind == "word" and self.key in keys

    def is_op(self, *ops):
        return self.kind == "op" and self.value in ops

    def describe(self):
        if self.kind == "str":
            return "string %r" % self.value
        if self.kind == "var":
            return "$" + self.value
        if self.kind == "num":
            return "number %r" % self.value
        return "'%s'" % self.value

    def __repr__(self):
        return "Token(%s, %r, line %d)" % (self.kind, self.value, self.line)


def _read_string(text, start, line):
    quote = text[start]
    pieces = []
    pos = start + 1
    while True:
        end = text.find(quote, pos)
        if end < 0:
            raise ScriptError(line, "unterminated string (missing closing %s)" % quote)
        pieces.append(text[pos:end])
        # A doubled quote stands for one quote character.
        if end + 1 < len(text) and text[end + 1] == quote:
            pieces.append(quote)
            pos = end + 2
            continue
        return "".join(pieces), end + 1


def tokenize_line(text, line):
    tokens = []
    pos = 0
    length = len(text)
    while pos < length:
        char = text[pos]
        if char in " \t\f\v":
            pos += 1
        elif char == ";":
            break
        elif char == "$":
            match = _NAME.match(text, pos + 1)
            if not match:
                raise ScriptError(line, "'$' is not followed by a variable name")
            name = match.group()
            tokens.append(Token("var", name, line, name.lower()))
            pos = match.end()
        elif char in "'\"":
            value, pos = _read_string(text, pos, line)
            tokens.append(Token("str", value, line))
        elif char.isdigit() or (char == "." and pos + 1 < length and text[pos + 1].isdigit()):
            match = _HEX.match(text, pos)
            if match:
                value = int(match.group()[2:], 16)
            else:
                match = _DECIMAL.match(text, pos)
                spelling = match.group()
                if "." in spelling or "e" in spelling or "E" in spelling:
                    value = float(spelling)
                else:
                    value = int(spelling)
            pos = match.end()
            if pos < length and (text[pos].isalnum() or text[pos] == "_"):
                raise ScriptError(line, "malformed number %r" % _NAME.match(text, match.start()).group())
            tokens.append(Token("num", value, line))
        elif char.isalpha() or char == "_":
            match = _WORD.match(text, pos)
            word = match.group()
            tokens.append(Token("word", word, line, word.lower()))
            pos = match.end()
        else:
            for op in _OPERATORS:
                if text.startswith(op, pos):
                    tokens.append(Token("op", op, line))
                    pos += len(op)
                    break
            else:
                raise ScriptError(line, "unexpected character %r" % char)
    return tokens


def tokenize(source):
    """Return a list of (line number, tokens) for the lines that hold any.

    ``#include`` lines are dropped: the interpreter's functions are built
    in. Any other directive is reported, since silently skipping one could
    change what the script means.
    """
    if source.startswith("\ufeff"):
        source = source[1:]
    lines = []
    for number, text in enumerate(_LINE_BREAK.split(source), 1):
        stripped = text.strip()
        if stripped.startswith("#"):
            directive = _WORD.match(stripped, 1)
            name = directive.group().lower() if directive else ""
            if name == "include":  # also "#include-once"
                continue
            raise ScriptError(number, "unsupported directive %r" % stripped.split()[0])
        tokens = tokenize_line(text, number)
        if tokens:
            lines.append((number, tokens))
    return lines
