"""The parse tree, and the parser that builds it from tokens.

The whole script is parsed before anything runs, so a syntax error (an
unknown function, a For without Next) stops the script with no output,
as AutoIt itself does.
"""

from .errors import ScriptError
from .lexer import tokenize

# Binding strength, loosest first. Not and unary minus bind tighter than
# everything else, so "Not $a = $b" means "(Not $a) = $b", as in AutoIt.
_LOGICAL = ("and", "or")
_COMPARISON = ("=", "==", "<>", "<", ">", "<=", ">=")
_ASSIGNMENT = ("=", "&=", "+=", "-=", "*=", "/=")
_CLOSERS = ("next", "endif", "else", "elseif")
_KEYWORDS = frozenset((
    "and", "or", "not", "if", "then", "else", "elseif", "endif", "for", "to",
    "step", "next", "in", "local", "global", "dim", "const", "true", "false",
    "while", "wend", "do", "until", "func", "endfunc", "return", "exit",
    "exitloop", "continueloop", "select", "switch", "case", "endselect",
    "endswitch", "redim", "static", "with", "endwith"))


# -- expressions -----------------------------------------------------------

class Literal(object):
    __slots__ = ("value", "line")

    def __init__(self, value, line):
        self.value = value
        self.line = line


class Variable(object):
    __slots__ = ("key", "name", "line")

    def __init__(self, key, name, line):
        self.key = key
        self.name = name
        self.line = line


class Index(object):
    __slots__ = ("base", "subscripts", "line")

    def __init__(self, base, subscripts, line):
        self.base = base
        self.subscripts = subscripts
        self.line = line


class Call(object):
    __slots__ = ("function", "args", "line")

    def __init__(self, function, args, line):
        self.function = function   # a builtins.Function
        self.args = args
        self.line = line


class Unary(object):
    __slots__ = ("op", "operand", "line")

    def __init__(self, op, operand, line):
        self.op = op
        self.operand = operand
        self.line = line


class Binary(object):
    __slots__ = ("op", "left", "right", "line")

    def __init__(self, op, left, right, line):
        self.op = op
        self.left = left
        self.right = right
        self.line = line


class Logical(object):
    __slots__ = ("op", "left", "right", "line")

    def __init__(self, op, left, right, line):
        self.op = op
        self.left = left
        self.right = right
        self.line = line


# -- statements ------------------------------------------------------------

class Declare(object):
    __slots__ = ("items", "line")

    def __init__(self, items, line):
        self.items = items         # [(key, name, expression or None)]
        self.line = line


class Assign(object):
    __slots__ = ("key", "name", "op", "value", "line")

    def __init__(self, key, name, op, value, line):
        self.key = key
        self.name = name
        self.op = op
        self.value = value
        self.line = line


class ForLoop(object):
    __slots__ = ("key", "name", "start", "end", "step", "body", "line")

    def __init__(self, key, name, start, end, step, body, line):
        self.key = key
        self.name = name
        self.start = start
        self.end = end
        self.step = step
        self.body = body
        self.line = line


class IfBlock(object):
    __slots__ = ("branches", "otherwise", "line")

    def __init__(self, branches, otherwise, line):
        self.branches = branches   # [(condition, statements)]
        self.otherwise = otherwise
        self.line = line


class CallStatement(object):
    __slots__ = ("call", "line")

    def __init__(self, call, line):
        self.call = call
        self.line = line


class _Cursor(object):
    """The tokens of one line, read left to right."""

    def __init__(self, number, tokens):
        self.number = number
        self.tokens = tokens
        self.pos = 0

    def peek(self):
        if self.pos < len(self.tokens):
            return self.tokens[self.pos]
        return None

    def take(self):
        token = self.peek()
        if token is None:
            raise ScriptError(self.number, "unexpected end of line")
        self.pos += 1
        return token

    def at_end(self):
        return self.pos >= len(self.tokens)

    def expect_op(self, op):
        token = self.peek()
        if token is None or not token.is_op(op):
            raise ScriptError(self.number, "expected '%s' but found %s"
                              % (op, _found(token)))
        self.pos += 1
        return token

    def expect_word(self, key, spelling):
        token = self.peek()
        if token is None or not token.is_word(key):
            raise ScriptError(self.number, "expected '%s' but found %s"
                              % (spelling, _found(token)))
        self.pos += 1
        return token

    def expect_end(self):
        token = self.peek()
        if token is not None:
            raise ScriptError(self.number, "unexpected %s after the end of the statement"
                              % token.describe())


def _found(token):
    return "the end of the line" if token is None else token.describe()


class Parser(object):
    def __init__(self, source, functions):
        self.lines = tokenize(source)
        self.functions = functions
        self.next_line = 0
        self.current_line = None

    def parse(self):
        body, closer = self._block(())
        assert closer is None
        return body

    # A block runs until one of ``closers`` opens a line; that line's cursor
    # is returned past the closing word so the caller can read the rest.
    def _block(self, closers, opener=None):
        statements = []
        while self.next_line < len(self.lines):
            number, tokens = self.lines[self.next_line]
            self.next_line += 1
            self.current_line = number
            cursor = _Cursor(number, tokens)
            first = cursor.peek()
            if first.kind == "word" and first.key in closers:
                cursor.take()
                return statements, cursor
            if opener is not None and first.kind == "word" and first.key in _CLOSERS:
                name, opened_at = opener
                raise ScriptError(number, "'%s' found while the '%s' of line %d is not closed"
                                  % (first.value, name, opened_at))
            statements.append(self._statement(cursor))
        return statements, None

    def _statement(self, cursor):
        first = cursor.peek()
        if first.kind == "var":
            statement = self._assignment(cursor)
        elif first.kind == "word":
            key = first.key
            if key in ("local", "global", "dim"):
                statement = self._declaration(cursor)
            elif key == "for":
                return self._for(cursor)
            elif key == "if":
                return self._if(cursor)
            elif key in _CLOSERS:
                opener = "For" if key == "next" else "If"
                raise ScriptError(cursor.number, "'%s' without a matching '%s'"
                                  % (first.value, opener))
            elif key in _KEYWORDS:
                raise ScriptError(cursor.number, "'%s' is not supported" % first.value)
            else:
                statement = CallStatement(self._call(cursor), cursor.number)
        else:
            raise ScriptError(cursor.number, "a statement cannot start with %s"
                              % first.describe())
        cursor.expect_end()
        return statement

    def _assignment(self, cursor):
        target = cursor.take()
        token = cursor.peek()
        if token is not None and token.is_op("["):
            raise ScriptError(cursor.number, "assigning to an array element is not supported")
        if token is None or not token.is_op(*_ASSIGNMENT):
            raise ScriptError(cursor.number, "expected an assignment to $%s but found %s"
                              % (target.value, _found(token)))
        cursor.take()
        value = self._expression(cursor)
        return Assign(target.key, target.value, token.value, value, cursor.number)

    def _declaration(self, cursor):
        cursor.take()
        token = cursor.peek()
        if token is not None and token.is_word("const"):
            raise ScriptError(cursor.number, "'Const' is not supported")
        items = []
        while True:
            token = cursor.take()
            if token.kind != "var":
                raise ScriptError(cursor.number, "expected a variable name but found %s"
                                  % token.describe())
            value = None
            following = cursor.peek()
            if following is not None and following.is_op("["):
                raise ScriptError(cursor.number, "declaring arrays is not supported")
            if following is not None and following.is_op("="):
                cursor.take()
                value = self._expression(cursor)
            items.append((token.key, token.value, value))
            following = cursor.peek()
            if following is None:
                return Declare(items, cursor.number)
            cursor.expect_op(",")

    def _for(self, cursor):
        line = cursor.number
        cursor.take()
        token = cursor.take()
        if token.kind != "var":
            raise ScriptError(line, "expected the loop variable after 'For' but found %s"
                              % token.describe())
        following = cursor.peek()
        if following is not None and following.is_word("in"):
            raise ScriptError(line, "'For ... In' is not supported")
        cursor.expect_op("=")
        start = self._expression(cursor)
        cursor.expect_word("to", "To")
        end = self._expression(cursor)
        step = None
        following = cursor.peek()
        if following is not None and following.is_word("step"):
            cursor.take()
            step = self._expression(cursor)
        cursor.expect_end()
        body, closer = self._block(("next",), ("For", line))
        if closer is None:
            raise ScriptError(line, "'For' without a matching 'Next'")
        closer.expect_end()
        return ForLoop(token.key, token.value, start, end, step, body, line)

    def _if(self, cursor):
        line = cursor.number
        cursor.take()
        condition = self._expression(cursor)
        cursor.expect_word("then", "Then")
        if not cursor.at_end():
            # One-line form: If cond Then statement
            token = cursor.peek()
            if token.is_word("for", "if"):
                raise ScriptError(line, "a one-line 'If' cannot hold '%s'" % token.value)
            return IfBlock([(condition, [self._statement(cursor)])], [], line)
        branches = []
        otherwise = []
        while True:
            body, closer = self._block(("elseif", "else", "endif"), ("If", line))
            branches.append((condition, body))
            if closer is None:
                raise ScriptError(line, "'If' without a matching 'EndIf'")
            word = closer.tokens[0].key
            if word == "elseif":
                condition = self._expression(closer)
                closer.expect_word("then", "Then")
                closer.expect_end()
                continue
            closer.expect_end()
            if word == "else":
                otherwise, closer = self._block(("endif",), ("If", line))
                if closer is None:
                    raise ScriptError(line, "'If' without a matching 'EndIf'")
                closer.expect_end()
            return IfBlock(branches, otherwise, line)

    # -- expressions, loosest binding first --------------------------------

    def _expression(self, cursor):
        left = self._comparison(cursor)
        while True:
            token = cursor.peek()
            if token is None or not token.is_word(*_LOGICAL):
                return left
            cursor.take()
            left = Logical(token.key, left, self._comparison(cursor), cursor.number)

    def _comparison(self, cursor):
        left = self._concatenation(cursor)
        while True:
            token = cursor.peek()
            if token is None or not token.is_op(*_COMPARISON):
                return left
            cursor.take()
            left = Binary(token.value, left, self._concatenation(cursor), cursor.number)

    def _concatenation(self, cursor):
        left = self._sum(cursor)
        while True:
            token = cursor.peek()
            if token is None or not token.is_op("&"):
                return left
            cursor.take()
            left = Binary("&", left, self._sum(cursor), cursor.number)

    def _sum(self, cursor):
        left = self._product(cursor)
        while True:
            token = cursor.peek()
            if token is None or not token.is_op("+", "-"):
                return left
            cursor.take()
            left = Binary(token.value, left, self._product(cursor), cursor.number)

    def _product(self, cursor):
        left = self._power(cursor)
        while True:
            token = cursor.peek()
            if token is None or not token.is_op("*", "/"):
                return left
            cursor.take()
            left = Binary(token.value, left, self._power(cursor), cursor.number)

    def _power(self, cursor):
        left = self._unary(cursor)
        while True:
            token = cursor.peek()
            if token is None or not token.is_op("^"):
                return left
            cursor.take()
            left = Binary("^", left, self._unary(cursor), cursor.number)

    def _unary(self, cursor):
        token = cursor.peek()
        if token is not None and token.is_word("not"):
            cursor.take()
            return Unary("not", self._unary(cursor), cursor.number)
        if token is not None and token.is_op("-", "+"):
            cursor.take()
            return Unary(token.value, self._unary(cursor), cursor.number)
        return self._postfix(cursor)

    def _postfix(self, cursor):
        base = self._primary(cursor)
        subscripts = []
        while True:
            token = cursor.peek()
            if token is None or not token.is_op("["):
                break
            cursor.take()
            subscripts.append(self._expression(cursor))
            cursor.expect_op("]")
        if subscripts:
            return Index(base, subscripts, cursor.number)
        return base

    def _primary(self, cursor):
        token = cursor.peek()
        if token is None:
            raise ScriptError(cursor.number, "expected a value but found the end of the line")
        if token.kind in ("num", "str"):
            cursor.take()
            return Literal(token.value, cursor.number)
        if token.kind == "var":
            cursor.take()
            return Variable(token.key, token.value, cursor.number)
        if token.is_op("("):
            cursor.take()
            inner = self._expression(cursor)
            cursor.expect_op(")")
            return inner
        if token.is_word("true", "false"):
            cursor.take()
            return Literal(token.key == "true", cursor.number)
        if token.kind == "word" and token.key not in _KEYWORDS:
            return self._call(cursor)
        raise ScriptError(cursor.number, "expected a value but found %s" % token.describe())

    def _call(self, cursor):
        token = cursor.take()
        function = self.functions.get(token.key)
        if function is None:
            raise ScriptError(cursor.number, "unknown function '%s'" % token.value)
        cursor.expect_op("(")
        args = []
        following = cursor.peek()
        if following is not None and following.is_op(")"):
            cursor.take()
        else:
            while True:
                args.append(self._expression(cursor))
                following = cursor.take()
                if following.is_op(")"):
                    break
                if not following.is_op(","):
                    raise ScriptError(cursor.number, "expected ',' or ')' but found %s"
                                      % following.describe())
        function.check_arity(len(args), cursor.number)
        return Call(function, args, cursor.number)


def parse(source, functions):
    """Parse ``source`` into a list of statements, or raise ScriptError."""
    parser = Parser(source, functions)
    try:
        return parser.parse()
    except RecursionError:
        raise ScriptError(parser.current_line, "nested too deeply to read") from None
