#!/usr/bin/env python3
"""Doxygen input filter for dovidad's headers.

The headers document themselves with plain `//` comments. This filter hands
Doxygen the same header with those comments read as documentation, so the
headers stay as they are:

  * the comment at the top of the header becomes the file's (unit's)
    description, followed by a line that says where the unit's declarations
    run (host, device or both), derived from their qualifier macros;
  * a `//` block directly above a declaration (no blank line between) at
    namespace or class scope becomes that declaration's documentation; when
    the block stands above a run of declarations with no blank line or comment
    between them, it documents each of them;
  * a `//` comment at the end of a one-line declaration or a macro
    definition becomes its trailing documentation;
  * a `//` block directly above an `#if` chain whose first directive inside
    defines a macro documents that macro.

Comments inside function bodies, section banners followed by a blank line and
everything that is not a comment pass through untouched. The text of a
comment is escaped so that Doxygen shows it as written (`<`, `%`, `#`, `\\`
...); backtick spans and indented code lines keep their characters. Every
output line corresponds to the input line of the same number, so Doxygen's
warnings point at the header's own lines.

Markdown pages pass through with their links to headers pointed at the
headers' reference pages (see filter_markdown).

Usage: comment_filter.py FILE   (Doxygen's INPUT_FILTER calling convention)
"""

import re
import sys

QUALIFIER_BOTH = ("DOVIDAD_HD_INLINE", "DOVIDAD_HOSTDEVICE")
QUALIFIER_KERNEL = "DOVIDAD_KERNEL"
QUALIFIER_DEVICE = "DOVIDAD_DEVICE"
SCOPE_KEYWORDS = re.compile(r"\b(namespace|struct|class|union|enum)\b|extern\s+\"C\"")
STRING_OR_CHAR = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')
NOT_DOCUMENTED = ("static_assert", "using namespace", "extern template")
RESERVED_NAME = re.compile(r"(?<![\w`])(__\w+)")  # __host__ would be Markdown bold
GLOBAL_SCOPE = re.compile(r"(^|[^\w:>])::")  # `::name` would be an explicit link
DOC_SPECIAL = re.compile(r"([\\@<>&%#$])")


def split_code_and_comment(line, in_block_comment):
    """Returns (code, trailing // comment or None, in_block_comment after the line).

    Block comments and string literals are blanked out of `code`, so braces and
    semicolons counted in it are real ones."""
    code = []
    i = 0
    n = len(line)
    while i < n:
        if in_block_comment:
            end = line.find("*/", i)
            if end < 0:
                return "".join(code), None, True
            i = end + 2
            in_block_comment = False
            code.append(" ")
            continue
        c = line[i]
        if c == '"' or c == "'":
            m = STRING_OR_CHAR.match(line, i)
            if m:
                code.append(c + " " * (len(m.group(0)) - 2) + c)
                i = m.end()
                continue
        if line.startswith("//", i):
            return "".join(code), line[i:], False
        if line.startswith("/*", i):
            in_block_comment = True
            i += 2
            continue
        code.append(c)
        i += 1
    return "".join(code), None, in_block_comment


def escape_doc_text(text, in_code_span=False):
    """Escapes Doxygen's special characters outside backtick spans.

    Returns the escaped text and whether a code span is still open at its end
    (spans may continue on the next line of the comment)."""
    parts = text.split("`")
    for k in range(len(parts)):
        if (k % 2 == 1) == in_code_span:  # outside backticks
            escaped = GLOBAL_SCOPE.sub(r"\1\\::", DOC_SPECIAL.sub(r"\\\1", parts[k]))
            parts[k] = RESERVED_NAME.sub(r"`\1`", escaped)
    return "`".join(parts), in_code_span != (len(parts) % 2 == 0)


def comment_text(line):
    """The text of a full-line `//` comment, without the slashes and one space."""
    body = line.strip()[2:]
    return body[1:] if body.startswith(" ") else body


def to_doc_lines(lines, indices):
    """Turns the `//` lines at `indices` into `///` lines, in place.

    Lines indented deeper than the block's first line after an empty comment
    line are example code: they are indented by four more columns so that
    Markdown shows them as a code block, and they are not escaped."""
    texts = [comment_text(lines[i]) for i in indices]
    in_code = False
    in_code_span = False
    previous_blank = False
    for i, text in zip(indices, texts):
        indent = lines[i][: len(lines[i]) - len(lines[i].lstrip())]
        stripped = text.lstrip()
        deeper = len(text) - len(stripped) >= 2 and not re.match(r"[*+-] |\d+\. ", stripped)
        if stripped == "":
            in_code = False
            in_code_span = False  # a span never crosses a paragraph
            out = ""
        elif deeper and (in_code or previous_blank):
            in_code = True
            out = "    " + text
        else:
            in_code = False
            out, in_code_span = escape_doc_text(text, in_code_span)
        previous_blank = stripped == ""
        lines[i] = (indent + "/// " + out).rstrip()


def declared_name(statement):
    """Best-effort name of the function, variable or type a statement declares."""
    text = re.sub(r"\s+", " ", statement)
    text = re.sub(r"^template\s*<.*?>\s*", "", text)
    m = re.search(r"\b(struct|class|union|enum(?:\s+class)?)\s+([A-Za-z_]\w*)", text)
    if m and "(" not in text[: m.start()]:
        return m.group(2)
    m = re.search(r"(operator\s*(?:\(\)|[^\s(]+)|[A-Za-z_~][\w:]*)\s*\(", text)
    if m:
        return m.group(1).replace(" ", "")
    m = re.search(r"([A-Za-z_]\w*)\s*(?:=|\{|;|\[)", text)
    return m.group(1) if m else None


class Declaration:
    def __init__(self, first, last, text, depth, namespace_path):
        self.first = first
        self.last = last
        self.text = text
        self.depth = depth
        self.namespace_path = namespace_path

    @property
    def opens_scope(self):
        return bool(SCOPE_KEYWORDS.search(self.text.split("{")[0])) and "(" not in self.text.split("{")[0]


def where_it_runs(decl):
    """'both', 'device', 'kernel', 'host' or None (not a function or variable)."""
    head = decl.text.split("{")[0]
    if head.lstrip().startswith(("using ", "typedef ", "static_assert", "extern template", "friend ")):
        return None
    if any(q in head for q in QUALIFIER_BOTH):
        return "both"
    if QUALIFIER_KERNEL in head:
        return "kernel"
    if re.search(r"\b" + QUALIFIER_DEVICE + r"\b", head):
        return "device"
    if decl.opens_scope:
        return None
    if re.search(r"\bconstexpr\b", head):
        return "both"  # a constant expression is usable in device code too
    if "(" in head:
        return "host"
    return None


def unit_summary(declarations):
    """One sentence on where the unit's public declarations run."""
    groups = {"both": [], "kernel": [], "device": [], "host": []}
    for d in declarations:
        if "detail" in d.namespace_path or d.depth != len(d.namespace_path):
            continue  # private helpers and class members are summed up by their class
        kind = where_it_runs(d)
        name = declared_name(d.text)
        if kind is None or name is None:
            continue
        if name not in groups[kind]:
            groups[kind].append(name)

    def names(kind, limit=8):
        found = groups[kind]
        shown = ", ".join(found[:limit])
        return shown + (", and %d more" % (len(found) - limit) if len(found) > limit else "")

    parts = []
    if groups["both"]:
        parts.append("host and device code: " + names("both"))
    if groups["kernel"]:
        parts.append("kernels (device code launched from the host): " + names("kernel"))
    if groups["device"]:
        parts.append("device code only: " + names("device"))
    if groups["host"]:
        parts.append("host code only: " + names("host"))
    if not parts:
        return "no functions (macros and types only)."
    return "; ".join(parts) + "."


def filter_header(source):
    lines = source.split("\n")
    # Scope tracking: a stack with True for namespace/class braces, False for
    # function bodies and initializers. Comments are documentation only where
    # every open brace is a scope brace.
    stack = []
    namespaces = []  # names of the open namespace braces, None for other scopes
    in_block_comment = False
    in_directive = False
    pending = []  # indices of the current run of full-line // comments
    pending_at_scope = False
    top_comment = None
    seen_code = False
    statement = None  # (first line, text, depth) of the declaration being read
    declarations = []
    groups = []  # (comment indices, [Declaration, ...]) to document
    trailing = []  # line indices whose trailing // comment documents the line
    macro_docs = []  # (comment indices, macro name)
    open_group = None  # the group whose run of declarations may continue
    last_decl_end = -2
    chain_comment = None  # a comment block waiting above an #if chain

    for index, line in enumerate(lines):
        stripped = line.strip()
        at_scope = all(stack)

        if in_directive:
            in_directive = stripped.endswith("\\")
            continue

        if not in_block_comment and stripped.startswith("//") and statement is None:
            if stripped.startswith(("///", "//!")):
                pending = []
                continue
            if not seen_code and (top_comment is None or top_comment[-1] == index - 1):
                top_comment = (top_comment or []) + [index]
                continue
            if not pending:
                pending_at_scope = at_scope
            pending.append(index)
            continue

        if stripped == "" and not in_block_comment:
            pending = []
            open_group = None
            chain_comment = None
            continue

        if not in_block_comment and stripped.startswith("#"):
            seen_code = True
            in_directive = stripped.endswith("\\")
            directive = re.match(r"#\s*(\w+)\s*(\w*)", stripped)
            word = directive.group(1) if directive else ""
            if word == "define" and "//" in line:
                code, comment, _ = split_code_and_comment(line, False)
                if comment and not comment.startswith(("///", "//!")):
                    trailing.append(index)
            if word == "define" and (pending or chain_comment):
                macro_docs.append((pending or chain_comment, directive.group(2)))
                chain_comment = None
            elif word in ("if", "ifdef", "ifndef") and pending:
                chain_comment = pending
            elif word not in ("if", "ifdef", "ifndef", "elif", "else", "endif", "define"):
                chain_comment = None
            pending = []
            open_group = None
            continue

        seen_code = True
        chain_comment = None
        code, trailing_comment, in_block_comment_after = split_code_and_comment(line, in_block_comment)
        in_block_comment = in_block_comment_after

        if statement is None and code.strip() and at_scope:
            starts_declaration = not re.match(r"\s*(\}|public:|private:|protected:)", code)
            if starts_declaration:
                statement = [index, "", len(stack)]
                if pending and pending_at_scope:
                    open_group = (pending, [])
                    groups.append(open_group)
                elif not (open_group and last_decl_end == index - 1):
                    open_group = None
        pending = []

        for position, ch in enumerate(code):
            if ch == "{":
                is_scope = False
                if statement is not None and all(stack):
                    head = (statement[1] + code[:position]).split(";")[-1]
                    is_scope = bool(SCOPE_KEYWORDS.search(head)) and "(" not in head
                stack.append(is_scope)
                name = re.search(r"\bnamespace\s+(\w+)", code[:position])
                namespaces.append(name.group(1) if (is_scope and name) else None)
                if is_scope:
                    # The scope's own declaration ends here; its members are
                    # declarations of their own.
                    decl = Declaration(statement[0], index, statement[1] + code[:position], statement[2],
                                       [n for n in namespaces[: statement[2]] if n])
                    declarations.append(decl)
                    if open_group is not None and not open_group[1]:
                        open_group[1].append(decl)
                    open_group = None
                    statement = None
                    last_decl_end = -2
            elif ch == "}":
                if stack:
                    stack.pop()
                    namespaces.pop()
        if statement is not None:
            statement[1] += code + "\n"
            text = statement[1]
            depth = len(stack)
            balanced = text.count("{") == text.count("}")
            tail = code.rstrip()
            ended = depth <= statement[2] and balanced and (tail.endswith(";") or tail.endswith("}"))
            if ended:
                decl = Declaration(statement[0], index, text, statement[2],
                                   [n for n in namespaces[: statement[2]] if n])
                declarations.append(decl)
                if open_group is not None:
                    open_group[1].append(decl)
                if (trailing_comment and statement[0] == index
                        and not trailing_comment.startswith(("///", "//!"))):
                    trailing.append(index)
                last_decl_end = index
                statement = None

    trailing_set = set(trailing)
    for index in trailing:
        code, comment, _ = split_code_and_comment(lines[index], False)
        code_part = lines[index][: len(lines[index]) - len(comment)]
        lines[index] = code_part + "///< " + escape_doc_text(comment_text(comment.strip()))[0]
    for comment, members in groups:
        if not members or members[0].text.lstrip().startswith(NOT_DOCUMENTED):
            continue
        to_doc_lines(lines, comment)
        if len(members) > 1:
            first = comment[0]
            indent = lines[first][: len(lines[first]) - len(lines[first].lstrip())]
            lines[first] = indent + "/** @{ */ " + lines[first].lstrip()
            last = members[-1].last
            after = last + 1
            if last not in trailing_set:
                lines[last] += " /** @} */"
            elif after < len(lines) and lines[after].strip() == "":
                lines[after] = "/** @} */"
            elif after < len(lines) and not lines[after].lstrip().startswith("#"):
                lines[after] = "/** @} */ " + lines[after]
            else:
                code_part = lines[last][: lines[last].index("///<")]
                lines[last] = code_part + "/** @} */ " + lines[last][len(code_part):]
    for comment, name in macro_docs:
        to_doc_lines(lines, comment)
        lines[comment[-1]] += " \\def " + name

    summary = "<p><b>Runs on:</b> " + escape_doc_text(unit_summary(declarations))[0] + "</p> \\file"
    if top_comment:
        to_doc_lines(lines, top_comment)
        lines[top_comment[-1]] += " " + summary
    elif lines and lines[0].strip() == "":
        lines[0] = "/// " + summary
    return "\n".join(lines)


HEADER_LINK = re.compile(r"\]\(\s*(?:[^()\s:]*/)?([\w.-]+\.hpp)(?:#[^)\s]*)?\s*\)")


# A link into the tree that is neither a page, a header nor a picture: the
# reference has no copy of its target.
SOURCE_LINK = re.compile(r"(?<!!)\[([^\]]*)\]\(\s*(?![a-z][a-z0-9+.-]*:|#|@ref)"
                         r"([^()\s#]*)(?<!\.md)(?<!\.png)(?<!\.svg)(?<!\.jpg)(?:#[^)\s]*)?\s*\)")


def filter_markdown(source):
    """Points the guides' links to headers at the headers' reference pages.

    In the repository a guide links to `../include/dovidad/korcumath.hpp`; in
    the reference the same link opens that unit's page. Links to other files
    of the tree (examples, scripts) keep their text and lose the link, which
    would point outside the reference."""
    out = []
    in_fence = False
    for line in source.split("\n"):
        if re.match(r"^\s*(```|~~~)", line):
            in_fence = not in_fence
        if not in_fence:
            line = SOURCE_LINK.sub(r"\1", HEADER_LINK.sub(r"](@ref \1)", line))
        out.append(line)
    return "\n".join(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: comment_filter.py HEADER\n")
        return 2
    with open(argv[1], encoding="utf-8") as f:
        source = f.read()
    if argv[1].endswith((".hpp", ".h")):
        sys.stdout.write(filter_header(source))
    elif argv[1].endswith(".md"):
        sys.stdout.write(filter_markdown(source))
    else:
        sys.stdout.write(source)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
