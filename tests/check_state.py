#!/usr/bin/env python3
"""Where the program keeps its state, and what its headers declare.

Fails on
  * a thread_local variable, and a mutable variable at namespace scope (in a
    header or a .cpp, in a named or an anonymous namespace, declared extern or
    defined), outside the console module (platform/console.h, .cpp), which owns
    conIn, conOut, conErr and their redirection;
  * a mutable static data member and a mutable function-local static, outside
    the console module: state that outlives a call as much as a global does;
  * a free function declared in a header under src/ (but the library's own
    entry, run/translator.h) that no file of src/ calls but the .cpp of the
    header's name: one only that .cpp calls belongs in its
    anonymous namespace, one only tests, fuzz/ or bench/ call leaves src/.

A variable is mutable unless it is constexpr, or const itself (const T, T* const;
a const T* is a mutable pointer); constinit alone does not make it so. Member
functions and operators are not looked at. A call is a name in code (a function
body, an initializer, a default argument) that is not a member access or
qualified by a class or namespace other than kirolane, followed by "(" or "<",
or passed on as a value.

The sources are read as tokens, comments and strings left out and every branch
of #if kept; a file whose brackets do not balance is a failure too.

  tests/check_state.py [SRC_DIR]    (default: the src/ next to this folder)

Each finding is printed as "path:line: what"; the exit status is 1 when there is
one, 0 otherwise.
"""

import os
import re
import sys

CONSOLE_MODULE = {"platform/console.h", "platform/console.cpp"}
# The library's own entry: what the fuzz targets, the tests and the benchmarks
# call below the public API (include/kirolane/), as that API was before it.
LIBRARY_ENTRY = {"run/translator.h"}

KEYWORDS = set("""
alignas alignof asm auto bool break case catch char char8_t char16_t char32_t class
concept const consteval constexpr constinit const_cast continue co_await co_return
co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept
nullptr operator private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this
thread_local throw true try typedef typeid typename union unsigned using virtual void
volatile wchar_t while final override __attribute__ __declspec _Alignas
""".split())
# Keywords whose parenthesised part belongs to the type, not to a declarator.
TYPE_PARENS = {"alignas", "_Alignas", "__attribute__", "__declspec", "decltype",
               "noexcept", "throw", "explicit", "sizeof", "alignof", "typeof",
               "__typeof__"}
CLASS_KEYS = {"class", "struct", "union"}
LITERAL_WORDS = {"true", "false", "nullptr", "this"}
SKIP_FIRST = {"using", "typedef", "static_assert", "namespace", "concept", "asm"}


class Token:
    __slots__ = ("kind", "text", "line")

    def __init__(self, kind, text, line):
        self.kind = kind  # "id", "num", "str", "chr", "op"
        self.text = text
        self.line = line

    def __repr__(self):
        return f"{self.text}@{self.line}"


class ParseError(Exception):
    def __init__(self, line, what):
        super().__init__(what)
        self.line = line
        self.what = what


OPS3 = {"...", "<=>", "->*", "<<=", ">>="}
OPS2 = {"::", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+=",
        "-=", "*=", "/=", "%=", "&=", "|=", "^=", ".*", "##"}
STRING_PREFIXES = {"L", "u", "U", "u8"}
RAW_PREFIXES = {"R", "LR", "uR", "UR", "u8R"}
IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
NUMBER = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z]|[0-9A-Za-z_.])*")


def tokenize(text):
    """The tokens of a source file: no comments, no preprocessor lines."""
    toks = []
    i, n, line = 0, len(text), 1
    line_start = True  # nothing but blanks since the last line feed
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "\\" and i + 1 < n and text[i + 1] == "\n":
            i += 2
            line += 1
            continue
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            if j < 0:
                raise ParseError(line, "a comment that does not end")
            line += text.count("\n", i, j)
            i = j + 2
            continue
        if c == "#" and line_start:
            # A preprocessor line, with its continuations and comments.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    line += 1
                    i += 2
                elif text.startswith("/*", i):
                    j = text.find("*/", i + 2)
                    if j < 0:
                        raise ParseError(line, "a comment that does not end")
                    line += text.count("\n", i, j)
                    i = j + 2
                elif text.startswith("//", i):
                    while i < n and text[i] != "\n":
                        i += 1
                else:
                    i += 1
            continue
        line_start = False
        m = IDENT.match(text, i)
        if m:
            word = m.group()
            j = m.end()
            if word in RAW_PREFIXES and j < n and text[j] == '"':
                k = text.find("(", j)
                delim = text[j + 1:k]
                end = text.find(")" + delim + '"', k)
                if k < 0 or end < 0:
                    raise ParseError(line, "a raw string that does not end")
                start_line = line
                line += text.count("\n", i, end)
                toks.append(Token("str", '""', start_line))
                i = end + len(delim) + 2
                continue
            if word in STRING_PREFIXES and j < n and text[j] in "\"'":
                i = j
                c = text[i]
            else:
                toks.append(Token("id", word, line))
                i = j
                continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                if text[j] == "\\":
                    j += 1
                elif text[j] == "\n":
                    raise ParseError(line, "a string or character that does not end")
                j += 1
            toks.append(Token("str" if c == '"' else "chr", c + c, line))
            i = j + 1
            continue
        m = NUMBER.match(text, i)
        if m:
            toks.append(Token("num", m.group(), line))
            i = m.end()
            continue
        for size, ops in ((3, OPS3), (2, OPS2)):
            if text[i:i + size] in ops:
                toks.append(Token("op", text[i:i + size], line))
                i += size
                break
        else:
            toks.append(Token("op", c, line))
            i += 1
    return toks


def match_brackets(toks):
    """match[i]: the index of the bracket that closes or opens toks[i]."""
    match = {}
    stack = []
    pairs = {")": "(", "]": "[", "}": "{"}
    for i, t in enumerate(toks):
        if t.kind != "op":
            continue
        if t.text in "([{":
            stack.append(i)
        elif t.text in pairs:
            if not stack or toks[stack[-1]].text != pairs[t.text]:
                raise ParseError(t.line, f"an unbalanced '{t.text}'")
            j = stack.pop()
            match[i] = j
            match[j] = i
    if stack:
        t = toks[stack[-1]]
        raise ParseError(t.line, f"an unbalanced '{t.text}'")
    return match


class Decl:
    """A function's declarator."""

    def __init__(self, kind):
        self.kind = kind  # "func"
        self.name = None  # func: its name
        self.qualified = False  # func: named with a class or namespace
        self.operator = False
        self.line = 0
        self.params = None  # func: the index of its parameters' '('


class SourceFile:
    def __init__(self, rel, path):
        self.rel = rel
        self.findings = []  # (line, what)
        self.header_funcs = {}  # name -> line: free functions a header declares
        self.uses = set()  # the function names the file's code calls
        with open(path, encoding="utf-8", errors="replace") as f:
            self.toks = tokenize(f.read())
        self.match = match_brackets(self.toks)
        self.in_console = rel in CONSOLE_MODULE
        self.is_header = rel.endswith(".h")

    # ---- helpers over token ranges ----

    def text(self, i):
        return self.toks[i].text if i < len(self.toks) else ""

    def is_op(self, i, *ops):
        return i < len(self.toks) and self.toks[i].kind == "op" and self.toks[i].text in ops

    def close_of(self, i):
        return self.match[i]

    def skip_angles(self, i, hi):
        """From a '<' at i, the index past its closing '>' (groups skipped)."""
        depth = 0
        while i < hi:
            t = self.toks[i]
            if t.kind == "op":
                if t.text in "([{":
                    i = self.match[i] + 1
                    continue
                if t.text == "<":
                    depth += 1
                elif t.text == ">":
                    depth -= 1
                elif t.text == ">>":
                    depth -= 2
                if depth <= 0:
                    return i + 1
            i += 1
        return hi

    def elements(self, lo, hi):
        """The indices of the top-level tokens of [lo, hi): a bracket stands for
        its group, attributes and template heads are left out."""
        out = []
        i = lo
        while i < hi:
            t = self.toks[i]
            if t.kind == "op" and t.text == "[" and self.is_op(i + 1, "["):
                i = self.match[i] + 1
                continue
            if t.kind == "id" and t.text in ("alignas", "_Alignas", "__attribute__",
                                             "__declspec") and self.is_op(i + 1, "("):
                i = self.match[i + 1] + 1
                continue
            if t.kind == "id" and t.text == "template" and self.is_op(i + 1, "<"):
                i = self.skip_angles(i + 1, hi)
                continue
            out.append(i)
            if t.kind == "op" and t.text in "([{":
                i = self.match[i] + 1
            else:
                i += 1
        return out

    # ---- the scopes ----

    def parse(self):
        self.parse_seq(0, len(self.toks), "ns")

    def parse_seq(self, lo, hi, scope):
        i = lo
        while i < hi:
            i = self.parse_statement(i, hi, scope)

    def parse_statement(self, lo, hi, scope):
        toks = self.toks
        if self.is_op(lo, ";"):
            return lo + 1
        if scope == "class" and toks[lo].text in ("public", "private", "protected") \
                and self.is_op(lo + 1, ":"):
            return lo + 2
        bodies = []  # class bodies inside the statement
        j = lo
        while j < hi:
            t = toks[j]
            if t.kind == "op" and t.text == ";":
                self.declaration(lo, j, scope, bodies)
                return j + 1
            if t.kind == "op" and t.text == "{":
                close = self.match[j]
                head = [k for k in self.elements(lo, j) if not self.in_any(k, bodies)]
                words = [toks[k].text for k in head]
                if "namespace" in words[:2] and "=" not in words:
                    self.parse_seq(j + 1, close, "ns")
                    return close + 1
                if words and words[0] == "extern" and len(head) == 2 and \
                        toks[head[1]].kind == "str":
                    self.parse_seq(j + 1, close, "ns")
                    return close + 1
                if not bodies:
                    key = self.class_head(head)
                    if key == "class":
                        self.parse_seq(j + 1, close, "class")
                        bodies.append((j, close))
                        j = close + 1
                        continue
                    if key == "enum":
                        bodies.append((j, close))
                        j = close + 1
                        continue
                if self.top_level_eq(head):
                    self.code(j, close + 1, scope)
                    j = close + 1
                    continue
                func = self.function_head(head)
                if func is not None:
                    return self.function_definition(lo, j, hi, func, scope, bodies)
                # T name{...}: a variable's initializer.
                self.code(j, close + 1, scope)
                j = close + 1
                continue
            if t.kind == "op" and t.text in "([":
                j = self.match[j] + 1
                continue
            if t.kind == "op" and t.text == "}":
                raise ParseError(t.line, "a '}' out of place")
            j += 1
        self.declaration(lo, hi, scope, bodies)
        return hi

    @staticmethod
    def in_any(k, ranges):
        return any(a <= k <= b for a, b in ranges)

    def top_level_eq(self, head):
        for k in head:
            t = self.toks[k]
            if t.kind == "id" and t.text == "operator":
                return False
            if t.kind == "op" and t.text == "=":
                return True
        return False

    def class_head(self, head):
        """"class" or "enum" when the elements before a '{' open a class or enum body."""
        toks = self.toks
        k = 0
        while k < len(head) and toks[head[k]].text in (
                "static", "constexpr", "constinit", "const", "inline", "extern",
                "thread_local", "typedef", "volatile", "friend", "export"):
            k += 1
        if k >= len(head):
            return None
        key = toks[head[k]].text
        if key not in CLASS_KEYS and key != "enum":
            return None
        k += 1
        if key == "enum" and k < len(head) and toks[head[k]].text in ("class", "struct"):
            k += 1
        # The name: identifiers joined by '::', template arguments; then final,
        # then a base list or an enum's type.
        last_was_name = False
        while k < len(head):
            t = toks[head[k]]
            if t.kind == "op" and t.text == ":":
                return "enum" if key == "enum" else "class"
            if t.kind == "op" and t.text == "::":
                last_was_name = False
            elif t.kind == "op" and t.text == "<":
                # Template arguments of the name: skip to their end.
                end = self.skip_angles(head[k], head[-1] + 1)
                while k < len(head) and head[k] < end:
                    k += 1
                last_was_name = True
                continue
            elif t.kind == "id" and t.text == "final":
                pass
            elif t.kind == "id" and t.text not in KEYWORDS:
                if last_was_name:
                    return None  # "struct stat st {": a variable of type struct stat
                last_was_name = True
            else:
                return None
            k += 1
        return "enum" if key == "enum" else "class"

    def function_head(self, head):
        """For the elements before a '{' or ';': the Decl of a function whose
        declarator they end with (or hold), else None."""
        toks = self.toks
        angle = 0
        for idx, k in enumerate(head):
            t = toks[k]
            if t.kind == "id" and t.text == "operator" and angle == 0:
                d = Decl("func")
                d.operator = True
                d.name = "operator"
                d.line = t.line
                d.qualified = idx >= 2 and self.is_op(head[idx - 1], "::") and \
                    toks[head[idx - 2]].text != "kirolane"
                groups = [g for g in head[idx + 1:] if self.is_op(g, "(")]
                if idx + 1 < len(head) and self.is_op(head[idx + 1], "("):
                    groups = groups[1:]  # operator()(...)
                if not groups:
                    return None
                d.params = groups[0]
                return d
            if t.kind == "op" and t.text == "<":
                angle += 1
            elif t.kind == "op" and t.text == ">":
                angle -= 1
            elif t.kind == "op" and t.text == ">>":
                angle -= 2
            elif t.kind == "op" and t.text in ("=", "{") and angle <= 0:
                return None
            elif t.kind == "op" and t.text == "(" and angle <= 0:
                if idx == 0:
                    return None
                prev = toks[head[idx - 1]]
                if prev.kind == "id" and prev.text in TYPE_PARENS:
                    continue
                if self.pointer_declarator(k):
                    return None  # (*name)(...): a pointer to a function
                if prev.kind != "id" or prev.text in KEYWORDS:
                    return None  # no name before it (f<T>(...) is not looked at)
                d = Decl("func")
                name_at = idx - 1
                d.name = prev.text
                d.line = prev.line
                if name_at >= 1 and toks[head[name_at - 1]].text == "~":
                    name_at -= 1
                if name_at >= 2 and self.is_op(head[name_at - 1], "::"):
                    q = toks[head[name_at - 2]]
                    d.qualified = not (q.kind == "id" and q.text == "kirolane")
                    if q.kind == "op" and q.text == ">":
                        d.qualified = True
                d.params = k
                return d
        return None

    def pointer_declarator(self, k):
        """True when the group at k is a declarator like (*name) or (&name)."""
        close = self.match[k]
        if not self.is_op(close + 1, "(", "["):
            return False
        inner = [i for i in range(k + 1, close)]
        if not inner:
            return False
        first = self.toks[inner[0]]
        if first.kind == "op" and first.text in ("*", "&", "&&", "^"):
            return True
        # (Class::*name)
        return any(self.is_op(i, "*") for i in inner) and any(self.is_op(i, "::") for i in inner)

    def function_definition(self, lo, j, hi, func, scope, bodies):
        """A function's body (with a constructor's member initializers, a
        function-try-block's handlers) from its first '{' at j."""
        toks = self.toks
        params = func.params
        params_close = self.match[params]
        self.default_arguments(params, params_close, scope)
        # The member initializers' arguments are code.
        self.code(params_close + 1, j, scope, func.name)
        while True:
            close = self.match[j]
            self.code(j, close + 1, scope, func.name)
            k = close + 1
            if self.is_op(k, ",") or (k < hi and toks[k].kind == "id" and
                                      toks[k].text == "catch"):
                # More member initializers, or a handler: on to the next '{'.
                m = k
                while m < hi and not self.is_op(m, "{"):
                    if self.is_op(m, "(", "["):
                        self.code(m, self.match[m] + 1, scope, func.name)
                        m = self.match[m] + 1
                    else:
                        m += 1
                if m >= hi:
                    return hi
                self.code(k, m, scope, func.name)
                j = m
                continue
            if self.is_op(k, "{"):
                j = k
                continue
            break
        self.note_function(lo, func, scope)
        return k

    def default_arguments(self, lo, hi, scope):
        """The default arguments in the parameter group [lo, hi] are code."""
        i = lo + 1
        while i < hi:
            if self.is_op(i, "="):
                j = i + 1
                while j < hi and not self.is_op(j, ","):
                    if self.is_op(j, "(", "[", "{"):
                        j = self.match[j] + 1
                    else:
                        j += 1
                self.code(i + 1, j, scope)
                i = j
            elif self.is_op(i, "(", "[", "{"):
                i = self.match[i] + 1
            else:
                i += 1

    def note_function(self, lo, func, scope):
        if scope != "ns" or not self.is_header or func.operator or func.qualified:
            return
        words = {self.toks[k].text for k in self.elements(lo, func.params)}
        if "friend" in words:
            return
        self.header_funcs.setdefault(func.name, func.line)

    # ---- declarations that end with ';' ----

    def declaration(self, lo, hi, scope, bodies):
        toks = self.toks
        elems = self.elements(lo, hi)
        if not elems:
            return
        first = toks[elems[0]]
        if first.kind == "id" and first.text in SKIP_FIRST | {"template"}:
            return
        if first.text == "extern" and len(elems) > 1 and toks[elems[1]].kind == "str":
            elems = elems[2:]
            if not elems:
                return
        storage = set()
        for k in elems:
            t = toks[k]
            if t.kind == "id" and t.text in ("static", "extern", "thread_local", "constexpr",
                                             "constinit", "inline", "friend", "typedef",
                                             "mutable"):
                storage.add(t.text)
            if any(a == k for a, _ in bodies):
                break
        if "typedef" in storage or "friend" in storage:
            return
        if bodies:
            # struct X {...} x, y;: the declarators follow the last body.
            after = [k for k in elems if k > bodies[-1][1]]
            before = [k for k in elems if k < bodies[-1][0]]
            if not after:
                return
            self.variables(before + [bodies[-1][0]], after, storage, scope)
            return
        # enum E : int; class X; struct X;  and  enum/struct X x;
        words = [toks[k] for k in elems if toks[k].text not in storage]
        if words and words[0].text in CLASS_KEYS | {"enum"}:
            rest = [t for t in words[1:] if t.text not in ("class", "struct")]
            names = [t for t in rest if t.kind == "id" and t.text not in KEYWORDS]
            if len(names) <= 1 and not any(t.kind == "op" and t.text in ("*", "&", "=", "{", "(")
                                           for t in rest):
                return
        func = self.function_head(elems)
        if func is not None and (func.operator or self.params_look_like_types(func.params)):
            self.default_arguments(func.params, self.match[func.params], scope)
            self.note_function(lo, func, scope)
            return
        self.variables([], elems, storage, scope)

    def params_look_like_types(self, k):
        """A parameter list rather than the arguments of a variable's constructor."""
        close = self.match[k]
        toks = self.toks
        chunks = [[]]
        i = k + 1
        while i < close:
            if self.is_op(i, ","):
                chunks.append([])
            else:
                chunks[-1].append(i)
            if self.is_op(i, "(", "[", "{"):
                i = self.match[i] + 1
            else:
                i += 1
        if chunks == [[]]:
            return True
        for chunk in chunks:
            if not chunk:
                return False
            ts = [toks[i] for i in chunk]
            if ts[0].kind in ("num", "str", "chr") or ts[0].text in LITERAL_WORDS:
                return False
            if any(t.kind == "op" and t.text in ("+", "-", "/", "%", "==", "!=", "!", "?",
                                                 ".", "->", "||", "|", "^", "~", "<<")
                   for t in ts):
                return False
            if any(t.kind in ("num", "str", "chr") for t in ts) and \
                    not any(t.kind == "op" and t.text == "=" for t in ts):
                return False
        return True

    def variables(self, type_prefix, elems, storage, scope):
        """The declarators in `elems` (after the shared `type_prefix`)."""
        toks = self.toks
        # Split at top-level commas (template arguments are kept together).
        declarators = [[]]
        angle = 0
        in_init = False
        for k in elems:
            t = toks[k]
            if t.kind == "op":
                if t.text == "=" and angle <= 0:
                    in_init = True
                elif not in_init and t.text == "<":
                    angle += 1
                elif not in_init and t.text == ">":
                    angle -= 1
                elif not in_init and t.text == ">>":
                    angle -= 2
                elif t.text == "," and (angle <= 0 or in_init):
                    declarators.append([])
                    in_init = False
                    angle = 0
                    continue
            declarators[-1].append(k)
        shared = self.shared_type(type_prefix) if type_prefix else None
        for n, decl in enumerate(declarators):
            if not decl:
                continue
            # The type is known when it comes before (a class body, an earlier
            # declarator's type).
            found = self.declarator(decl, scope, typed=shared is not None)
            if found is None:
                if shared is None:
                    return
                continue
            name, line, prefix, init = found
            if shared is None:
                shared = self.shared_type(prefix)
                full = prefix
            else:
                full = shared + prefix
            for lo, hi in init:
                self.code(lo, hi, scope)
            self.judge(name, line, full, storage, scope)

    def shared_type(self, prefix):
        """The type part of a first declarator's prefix: up to its first
        top-level *, & or &&."""
        out = []
        angle = 0
        for k in prefix:
            t = self.toks[k]
            if t.kind == "op" and t.text == "<":
                angle += 1
            elif t.kind == "op" and t.text == ">":
                angle -= 1
            elif t.kind == "op" and t.text == ">>":
                angle -= 2
            elif t.kind == "op" and t.text in ("*", "&", "&&") and angle <= 0:
                break
            out.append(k)
        return out

    def end_of(self, elems):
        """The index past the last of `elems` (past its group when it is one)."""
        last = elems[-1]
        return self.match[last] + 1 if self.is_op(last, "(", "[", "{") else last + 1

    def declarator(self, elems, scope, typed=False):
        """(name, line, prefix, initializer ranges) of one variable declarator, or
        None when it names nothing."""
        toks = self.toks
        angle = 0
        stop = None
        init = []
        for idx, k in enumerate(elems):
            t = toks[k]
            if t.kind != "op":
                continue
            if t.text == "<" and stop is None:
                angle += 1
            elif t.text == ">" and stop is None:
                angle -= 1
            elif t.text == ">>" and stop is None:
                angle -= 2
            elif angle > 0:
                continue
            elif t.text == "=":
                stop = idx if stop is None else stop
                if idx + 1 < len(elems):
                    init.append((k + 1, self.end_of(elems)))
                break
            elif t.text == "{":
                stop = idx if stop is None else stop
                init.append((k, self.match[k] + 1))
                break
            elif t.text == "(" and stop is None:
                prev = toks[elems[idx - 1]] if idx else None
                if prev is not None and prev.kind == "id" and prev.text in TYPE_PARENS:
                    continue
                if self.pointer_declarator(k):
                    # (*name)(...) or (&name)[...]: the name is inside.
                    inner = list(range(k + 1, self.match[k]))
                    names = [i for i in inner if toks[i].kind == "id" and
                             toks[i].text not in KEYWORDS]
                    if not names:
                        return None
                    name_at = names[-1]
                    prefix = elems[:idx] + [i for i in inner if i < name_at]
                    for r in elems[idx + 1:]:
                        if self.is_op(r, "="):
                            init.append((r + 1, self.end_of(elems)))
                            break
                        if self.is_op(r, "{"):
                            init.append((r, self.match[r] + 1))
                            break
                    return toks[name_at].text, toks[name_at].line, prefix, init
                stop = idx
                init.append((k, self.match[k] + 1))
                break
            elif t.text == "[" and stop is None:
                stop = idx  # an array's bound: its initializer may follow
            elif t.text == ":" and stop is None:
                stop = idx
                break
        head = elems[:len(elems) if stop is None else stop]
        names = [i for i, k in enumerate(head)
                 if toks[k].kind == "id" and toks[k].text not in KEYWORDS]
        if not names:
            return None
        name_idx = names[-1]
        # A type before the name: another name, or a keyword of a type.
        typed = typed or any(toks[k].kind == "id" and toks[k].text not in (
            "static", "extern", "thread_local", "constinit", "inline", "mutable")
            for k in head[:name_idx])
        if not typed:
            return None
        name_at = head[name_idx]
        name = toks[name_at].text
        if name_idx >= 2 and self.is_op(head[name_idx - 1], "::"):
            q = toks[head[name_idx - 2]]
            if q.text != "kirolane":
                name = q.text + "::" + name
        return name, toks[name_at].line, head[:name_idx], init

    def object_is_const(self, prefix):
        """Whether a variable whose declarator has `prefix` before its name can be
        written: constexpr, const T, T* const and const T& are read-only."""
        toks = self.toks
        words = [toks[k].text for k in prefix]
        if "constexpr" in words:
            return True
        angle = 0
        top = []
        for k in prefix:
            t = toks[k]
            if t.kind == "op" and t.text == "<":
                angle += 1
            elif t.kind == "op" and t.text == ">":
                angle -= 1
            elif t.kind == "op" and t.text == ">>":
                angle -= 2
            elif angle <= 0:
                top.append(t.text)
        while top and top[-1] in ("&", "&&"):
            top.pop()  # a reference: const when what it names is
            while top and top[-1] in ("const", "volatile"):
                top.pop()
        if "*" in top:
            last = len(top) - 1 - top[::-1].index("*")
            return "const" in top[last + 1:]
        return "const" in top

    def judge(self, name, line, prefix, storage, scope):
        if self.in_console:
            return
        thread = "thread_local" in storage
        const = self.object_is_const(prefix)
        if scope == "ns":
            declares = "extern" in storage
            verb = "declares" if declares else "defines"
            if thread:
                self.findings.append((line, f"{verb} the thread_local variable '{name}'"))
            elif not const:
                self.findings.append(
                    (line, f"{verb} the mutable namespace-scope variable '{name}'"))
        elif scope == "class":
            if thread:
                self.findings.append((line, f"declares the thread_local member '{name}'"))
            elif "static" in storage and not const:
                self.findings.append((line, f"declares the mutable static member '{name}'"))
        else:
            where = f" in '{scope[6:]}'" if scope.startswith("local:") and scope[6:] else ""
            if thread:
                self.findings.append((line, f"defines the thread_local variable '{name}'{where}"))
            elif "static" in storage and not const:
                self.findings.append(
                    (line, f"defines the mutable function-local static '{name}'{where}"))

    # ---- code: function bodies, initializers ----

    def code(self, lo, hi, scope, func_name=None):
        """Notes the calls in [lo, hi) and judges its static and thread_local
        variables; a class defined in it is read as a class."""
        toks = self.toks
        i = lo
        while i < hi:
            t = toks[i]
            if t.kind == "id":
                if t.text in ("static", "thread_local"):
                    self.local_static(i, hi, func_name)
                elif t.text in CLASS_KEYS and not (i > 0 and toks[i - 1].text in (
                        "enum", "<", ",", "friend", "typename", "template")):
                    k = i + 1
                    while k < hi:
                        if self.is_op(k, "<"):
                            k = self.skip_angles(k, hi)
                            continue
                        if self.is_op(k, "{", ";", "(", ")", "=", "*", "&", "[", "]", "}"):
                            break
                        k += 1
                    if k < hi and self.is_op(k, "{") and \
                            self.class_head(self.elements(i, k)) == "class":
                        self.parse_seq(k + 1, self.match[k], "class")
                        i = self.match[k] + 1
                        continue
                elif t.text not in KEYWORDS and self.is_call(i):
                    self.uses.add(t.text)
            i += 1

    def is_call(self, i):
        toks = self.toks
        prev = toks[i - 1] if i > 0 else None
        if prev is not None and prev.kind == "op":
            if prev.text in (".", "->", ".*", "->*", "~"):
                return False
            if prev.text == "::":
                q = toks[i - 2] if i > 1 else None
                if q is not None and (q.kind == "id" or (q.kind == "op" and q.text == ">")):
                    if q.text != "kirolane":
                        return False
        nxt = toks[i + 1] if i + 1 < len(toks) else None
        if nxt is None:
            return False
        if nxt.kind == "op" and nxt.text in ("(", "<"):
            return True
        # Passed on as a value: f(g), x = g;, return g;, &g
        if nxt.kind == "op" and nxt.text in (")", ",", ";", "}"):
            if prev is not None and (prev.text in ("(", ",", "=", "&", "{") or
                                     prev.text == "return"):
                return True
        return False

    def local_static(self, i, hi, func_name):
        """A static or thread_local variable declared in code, from its keyword at
        i. (In code, static never declares a function: a class defined in code is
        read as a class.)"""
        toks = self.toks
        j = i
        while j < hi and not self.is_op(j, ";"):
            if self.is_op(j, "}"):
                return
            if self.is_op(j, "(", "[", "{"):
                j = self.match[j] + 1
            else:
                j += 1
        # The keywords before it count too (const static int x;); with
        # both keywords, the declaration is judged once, from the first.
        leading = ("const", "constexpr", "constinit", "inline", "static",
                   "thread_local", "volatile")
        lo = i
        while lo > 0 and toks[lo - 1].kind == "id" and toks[lo - 1].text in leading:
            lo -= 1
            if toks[lo].text in ("static", "thread_local"):
                return
        elems = self.elements(lo, j)
        if not elems:
            return
        storage = {toks[k].text for k in elems if toks[k].text in leading}
        found = self.declarator(elems, "local")
        if found is None:
            return
        name, line, prefix, _ = found
        self.judge(name, line, prefix, storage, "local:" + (func_name or ""))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(here, "..", "src"))
    root = os.path.dirname(src)
    files = []
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        for name in sorted(filenames):
            if name.endswith((".h", ".cpp")):
                path = os.path.join(dirpath, name)
                files.append((os.path.relpath(path, src).replace(os.sep, "/"), path))
    if not files:
        print(f"no source files under {src}", file=sys.stderr)
        return 1
    shown = os.path.relpath(src, root)
    findings = []
    scanned = {}
    for rel, path in files:
        try:
            f = SourceFile(rel, path)
            f.parse()
        except ParseError as e:
            findings.append((rel, e.line, f"{e.what}: this check cannot read the file"))
            continue
        scanned[rel] = f
        for line, what in f.findings:
            findings.append((rel, line, what))

    # Calls from outside src/, only to say who the callers are.
    outside = {}
    for folder in ("tests", "fuzz", "bench"):
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for name in sorted(filenames):
                if name.endswith((".h", ".cpp", ".cc")):
                    path = os.path.join(dirpath, name)
                    with open(path, encoding="utf-8", errors="replace") as fh:
                        outside[os.path.relpath(path, root).replace(os.sep, "/")] = fh.read()

    for rel, f in scanned.items():
        if not f.is_header or rel in LIBRARY_ENTRY:
            continue
        own = rel[:-2] + ".cpp"
        for name, line in f.header_funcs.items():
            callers = [r for r, g in scanned.items() if r != own and name in g.uses]
            if callers:
                continue
            word = re.compile(r"\b" + re.escape(name) + r"\s*\(")
            users = [r for r, text in outside.items() if word.search(text)]
            elsewhere = f" (called by {', '.join(users)})" if users else ""
            if own in scanned and name in scanned[own].uses:
                what = (f"'{name}' is declared here but only {shown}/{own} calls it"
                        f"{elsewhere}: make it local to that file")
            else:
                what = (f"'{name}' is declared here but no other file of {shown}/ calls it"
                        f"{elsewhere or ' (nothing calls it)'}: take it out of the headers "
                        f"of {shown}/")
            findings.append((rel, line, what))

    findings.sort(key=lambda x: (x[0], x[1], x[2]))
    seen = set()
    for rel, line, what in findings:
        if (rel, line, what) in seen:
            continue
        seen.add((rel, line, what))
        print(f"{shown}/{rel}:{line}: {what}", file=sys.stderr)
    if findings:
        print(f"state check failed: {len(seen)} finding(s) (mutable state belongs to the "
              f"console module {', '.join(sorted(CONSOLE_MODULE))} only; a header of {shown}/ "
              f"declares only what another file of {shown}/ calls)", file=sys.stderr)
        return 1
    print(f"state check: {len(files)} files, no mutable state outside the console module, "
          f"every function of a header called from another file")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
