"""The manual's error texts and the code's agree.

Both directions, from the texts alone:
- every cause the code builds (the string literals it passes to Failure{...},
  Fatal(...) and the like, the cause constants, and
  every literal of the files that compose causes) shows in a `.Ql` text under
  DIAGNOSTICS or Time limits in docs/anmelden.1.in;
- every such `.Ql` text is one the tool can print: it matches a cause of the
  code in full, or is named below as a piece that is not a cause itself.

A cause built from pieces, as in `"lookup " + host + ": no such host"`, is the
pattern `lookup .+: no such host`; a placeholder of the manual (`Ar url`)
matches any text. Exit status 0 where both hold, 1 with the disagreements.
"""

import pathlib
import re
import sys

REPO = pathlib.Path(__file__).resolve().parents[1]
MANUAL = REPO / "docs" / "anmelden.1.in"
SOURCES = REPO / "src"

# Files that compose causes out of pieces: every literal in them is a piece of
# a cause (a syntax or type error, a failure of the HTTP library, a setting).
CAUSE_FILES = {
    "http/failure_cause.cpp",
    "http/broken_connection.cpp",
    "http/failure_context.cpp",
    "customers/syntax_error.cpp",
    "customers/type_error.cpp",
    "registration/settings.cpp",
}

# Calls whose arguments are causes. For the wrappers that put a prefix before
# a cause, the cause is the last argument.
CAUSE_CALLS = ("Failure{", "Failed(", "Fatal(", "failed(", "failure_ = ")
LAST_ARGUMENT_CALLS = ("PostFailure(", "ProxyFailure(", "TrustFailure(")

# Constants of the form `constexpr std::string_view kName = "..."` (or a
# SyntaxPlace) are causes, but for these, which are not.
NOT_CAUSE_CONSTANTS = {
    "kKundenKey": "the JSON key of the customer list",
    "kKelvin": "a character that matches a key's letter",
    "kLongS": "a character that matches a key's letter",
    "kContentLengthPrefix": "a request header field",
    "kEndOfConnection": "libcurl's words for an HTTP/2 connection that ended, looked for",
}

# Literals of the cause files that are not shown in a cause.
NOT_CAUSE_LITERALS = {
    "ANMELDEN_URL": "the name of a setting, looked up (each is in the texts 'is not set')",
    "ANMELDEN_USER": "the name of a setting, looked up",
    "ANMELDEN_PASSWORD": "the name of a setting, looked up",
    "before end of the underlying": "libcurl's words for an HTTP/2 connection that ended, looked for",
    "'": "the quotes around the character of a syntax error",
    "'\\''": "the quote character of a syntax error, quoted",
}

# `.Ql` texts of DIAGNOSTICS and Time limits that are not causes of their own.
NOT_CAUSE_TEXTS = {
    "panic: ": "the report's first word",
    "no such file or directory": "a system error text (POSIX strerror, Windows table)",
    "permission denied": "a system error text",
    "connection refused": "a system error text",
    "too many open files": "a system error text",
    "\\\"": "an escape in a quoted text",
    "\\\\": "an escape in a quoted text",
    "\\n": "an escape in a quoted text",
    "\\t": "an escape in a quoted text",
    "\\x01": "an escape in a quoted text",
    "\\u": "an escape in a quoted text",
    "\\u202e": "an escape in a quoted text",
    "\\U": "an escape in a quoted text",
    "\\U000e0001": "an escape in a quoted text",
    "\\x": "an escape in a quoted text",
    "\\xff": "an escape in a quoted text",
    "\\u00fc": "an escape in the customer list, as a column counts it",
    "***": "a password as shown",
    "//": "a part of a URL",
    "Location": "a header field",
    "@": "a part of a URL",
    ":028837": "a part of a URL",
    "true": "a word of JSON",
    "false": "a word of JSON",
    "null": "a word of JSON",
    "100 Continue": "an interim answer's status",
    "102 Processing": "an interim answer's status",
    "SSL: no alternative certificate subject name matches target host name '127.0.0.1'":
        "libcurl's message, passed on as the cause",
    'proxy "\u2026": CONNECT tunnel failed, response 403':
        "libcurl's message, passed on after the proxy's name",
}

# A line of the report's call trace, which DIAGNOSTICS shows beside the
# causes: the function and where the run stood, never a cause.
TRACE_LINE = re.compile(r"(?:anmelden::\w+|main)(?: .*)?")

# `.Ql` texts that the code composes over several statements (a character,
# then the place in the grammar), so that no one expression of the code is
# the whole text; their pieces are held by the first direction, the whole
# texts by the unit tests named.
COMPOSED_TEXTS = {
    "open config.json: \u2026": "tests/platform/read_whole_file_test.cpp",
    "read config.json: \u2026": "tests/platform/read_whole_file_test.cpp",
    "read config.json: is a directory": "tests/platform/read_whole_file_test.cpp",
    "setting up the HTTP client: \u2026": "src/http/option_setter.h: kClientSetup, libcurl's text",
    "setting up the request: \u2026": "src/http/option_setter.h: kRequestSetup, libcurl's text",
}
COMPOSED_PREFIXES = {
    "invalid character ": "tests/customers/decoder_test.cpp",
    "json: cannot unmarshal ": "tests/customers/decoder_test.cpp",
    "in literal ": "tests/customers/decoder_test.cpp",
    "field kunden.": "tests/customers/decoder_test.cpp",
}

PLACEHOLDER = "\x00"  # an `Ar` of the manual: any text

# --- the manual ---------------------------------------------------------------

ESCAPES = [("\\(sp", " "), ("\\(dq", '"'), ("\\(:u", "\u00fc"), ("\\(:o", "\u00f6"), ("\\&", ""),
           ("\\ ", " "), ("\\-", "-"), ("\\e", "\\")]
DELIMITERS = {".", ",", ";", ":", "?", "!", "(", ")", "[", "]"}


def unescape_roff(token):
    out, i = [], 0
    while i < len(token):
        for escape, text in ESCAPES:
            if token.startswith(escape, i):
                out.append(text)
                i += len(escape)
                break
        else:
            out.append(token[i])
            i += 1
    return "".join(out)


def ql_text(tokens):
    """The text of a `Ql` macro's arguments, as the page shows it; `Ar x` as a
    placeholder."""
    while tokens and tokens[-1] in DELIMITERS:
        tokens = tokens[:-1]
    parts, glue, i = [], " ", 0
    while i < len(tokens):
        token = tokens[i]
        if token == "Ns":
            glue = ""
        elif token in ("No", "Li", "Ev", "Dv", "Pa", "Ql"):
            pass
        elif token == "Ar":
            i += 1
            parts.append((glue, PLACEHOLDER))
            glue = " "
        else:
            parts.append((glue, unescape_roff(token)))
            glue = " "
        i += 1
    text = "".join(g + t for g, t in parts)
    return text[1:] if text.startswith(" ") else text


def manual_texts():
    """Every `.Ql` text of the sections DIAGNOSTICS and Time limits."""
    texts, inside = [], False
    for line in MANUAL.read_text(encoding="utf-8").splitlines():
        if line.startswith(".Sh ") or line.startswith(".Ss "):
            inside = line in (".Sh DIAGNOSTICS", ".Ss Time limits")
            continue
        if not inside or not line.startswith("."):
            continue
        # A line such as `.It Ql text` or `.Pq Ql text ,`: Ql takes the rest.
        tokens = line[1:].replace("\\ ", "\\(sp").split()
        for index, token in enumerate(tokens):
            if token == "Ql":
                texts.append(ql_text(tokens[index + 1:]))
                break
    return texts


# --- the code -----------------------------------------------------------------

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
CHARACTER = re.compile(r"'(?:[^'\\\n]|\\.)+'")


def strip_comments(code):
    """The code without its comments, string literals kept."""
    out, i = [], 0
    while i < len(code):
        if code.startswith("//", i):
            i = code.find("\n", i)
            i = len(code) if i < 0 else i
        elif code.startswith("/*", i):
            i = code.find("*/", i) + 2
        elif code[i] in "\"'":
            quote, j = code[i], i + 1
            while code[j] != quote:
                j += 2 if code[j] == "\\" else 1
            out.append(code[i:j + 1])
            i = j + 1
        else:
            out.append(code[i])
            i += 1
    return "".join(out)


def unescape_cpp(text):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m[1], m[1]), text)


def balanced(code, start, closing):
    """The text from start up to the bracket that closes the one before it."""
    depth, i = 0, start
    while i < len(code):
        c = code[i]
        if c in "\"'":
            j = i + 1
            while code[j] != c:
                j += 2 if code[j] == "\\" else 1
            i = j
        elif c in "({[":
            depth += 1
        elif c in ")}]":
            if depth == 0:
                return code[start:i]
            depth -= 1
        elif c == closing and depth == 0:
            return code[start:i]
        i += 1
    return code[start:]


def split_top_level(expression, separator, anywhere=False):
    """expression split at separator (any of its characters) outside literals
    and, unless anywhere, outside brackets."""
    parts, depth, current, i = [], 0, [], 0
    while i < len(expression):
        c = expression[i]
        m = LITERAL.match(expression, i) if c == '"' else CHARACTER.match(expression, i)
        if m:
            current.append(m[0])
            i = m.end()
            continue
        if c in "({[":
            depth += 1
        elif c in ")}]":
            depth -= 1
        if c in separator and (depth == 0 or anywhere):
            parts.append("".join(current))
            current = []
        else:
            current.append(c)
        i += 1
    parts.append("".join(current))
    return parts


def pattern_of(expression):
    """A cause expression as pieces: literal texts, and None for any other
    operand of its `+`, or None where it holds no literal."""
    pieces = []
    for operand in split_top_level(expression, "+"):
        operand = operand.strip()
        # "a" "b", std::string("a"), std::string_view("a"): a literal.
        inner = re.fullmatch(r'std::string(?:_view)?\((.*)\)', operand, re.S)
        literal_only = inner[1].strip() if inner else operand
        if literal_only and LITERAL.sub("", literal_only).strip() == "":
            pieces.append("".join(unescape_cpp(m[1]) for m in LITERAL.finditer(literal_only)))
        elif LITERAL.search(operand) and "?" in operand:
            # a ? "x" : "y": each branch a cause of its own is rare; take the literals
            pieces.extend(unescape_cpp(m[1]) for m in LITERAL.finditer(operand))
        else:
            pieces.append(None)
    return pieces if any(p for p in pieces) else None


def cause_expression(statement):
    """What a statement of a cause file returns, assigns, appends or passes."""
    for start in (r"\breturn\s+", r"\+=\s*", r"[^=!<>]=\s*", r"\bappend\(", r"\("):
        m = re.search(start, statement)
        if m:
            return statement[m.end():].rstrip(") \n")
    # An entry of a table of causes, {key, key, "text"}: its last field.
    return split_top_level(statement, ",")[-1]


def code_causes():
    """(where, pieces) for every cause of the code."""
    causes = []
    for path in sorted(SOURCES.rglob("*")):
        if path.suffix not in (".cpp", ".h") or path.name.endswith(".inc"):
            continue
        name = path.relative_to(SOURCES).as_posix()
        code = strip_comments(path.read_text(encoding="utf-8"))
        code = "\n".join(l for l in code.splitlines() if not l.lstrip().startswith("#"))
        found = []
        for call in CAUSE_CALLS + LAST_ARGUMENT_CALLS:
            for m in re.finditer(re.escape(call), code):
                if call.endswith("(") and re.match(r"\w", code[m.start() - 1:m.start()] or " "):
                    continue  # a longer name, such as PostFailure for Failure
                if call == "failure_ = ":
                    arguments = [balanced(code, m.end(), ";")]
                else:
                    arguments = split_top_level(balanced(code, m.end(), ""), ",")
                if call in LAST_ARGUMENT_CALLS:
                    arguments = arguments[-1:]
                found.extend(arguments)
        for m in re.finditer(r'(?:std::string_view|SyntaxPlace)\s+(k\w+)\s*(?:=|\{)\s*'
                             r'((?:"(?:[^"\\\n]|\\.)*"\s*)+)', code):
            if m[1] not in NOT_CAUSE_CONSTANTS:
                found.append(m[2])
        if name in CAUSE_FILES:
            for statement in split_top_level(code, ";{}", anywhere=True):
                if LITERAL.search(statement) and "#include" not in statement:
                    found.append(cause_expression(statement))
        for expression in found:
            pieces = pattern_of(expression)
            if pieces is None:
                continue
            # The report's own first line, where a cause is written with it.
            if pieces[0] and pieces[0].startswith("panic: "):
                pieces[0] = pieces[0][len("panic: "):]
            pieces = [p.rstrip("\n") if p else p for p in pieces]
            text = "".join(p for p in pieces if p)
            if pieces == [text] and text in NOT_CAUSE_LITERALS:
                continue
            if not re.search(r"[A-Za-z]{2}", text):
                continue  # punctuation that joins a cause to what it is about
            causes.append((name, pieces))
    return causes


def regex_of(pieces):
    return "".join(".+" if p is None else re.escape(p) for p in pieces)


def main():
    texts = manual_texts()
    causes = code_causes()
    problems = []
    # A placeholder of the manual shows as "\u2026", which a wildcard of the
    # code matches as it matches any text.
    shown = [t.replace(PLACEHOLDER, "\u2026") for t in texts]
    for name, pieces in causes:
        regex = re.compile(regex_of(pieces), re.S)
        if not any(regex.search(t) for t in shown):
            shown_cause = "".join("\u2026" if p is None else p for p in pieces)
            problems.append(f"src/{name}: the cause {shown_cause!r} is in no .Ql text "
                            "of DIAGNOSTICS or Time limits")
    # A cause that ends where another is put after it, as `proxy "…": `.
    whole = [regex_of(p) for _, p in causes]
    wrappers = [regex_of(p) for _, p in causes if p[-1] and p[-1].endswith(" ")]
    one = re.compile("|".join(f"(?:{r})" for r in whole), re.S)
    two = re.compile("(?:" + "|".join(f"(?:{r})" for r in wrappers) + f")(?:{one.pattern})",
                     re.S)
    for text, sample in zip(texts, shown):
        if (sample in NOT_CAUSE_TEXTS or sample in COMPOSED_TEXTS
                or TRACE_LINE.fullmatch(sample) or
                sample.startswith(tuple(COMPOSED_PREFIXES))
                or one.fullmatch(sample) or two.fullmatch(sample)):
            continue
        problems.append(f"docs/anmelden.1.in: {sample!r} is no cause the code builds")
    for problem in problems:
        print(problem)
    print(f"{len(causes)} causes in the code, {len(texts)} texts in the manual, "
          f"{len(problems)} disagreements")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
