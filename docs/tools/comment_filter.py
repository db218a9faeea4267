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
    the declaration is followed, with no blank line or comment between, by
    more overloads of the same function, more operators after an operator or
    more constants after a constant, the block documents each of them;
  * a `//` comment at the end of a one-line declaration or a macro
    definition becomes its trailing documentation;
  * a `//` block directly above an `#if` chain whose first directive inside
    defines a macro documents that macro, and every macro of a run of such
    chains with no blank line between.

Comments inside function bodies, section banners followed by a blank line and
everything that is not a comment pass through untouched, except explicit
instantiation declarations (`extern template ...;`), which become blank lines. The text of a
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
PATH_DOT = re.compile(r"(?<![\w.])\.(?=\.?/)")  # ./x would end the brief description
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


def escape_doc_text(text, state=None):
    """Escapes Doxygen's special characters outside backtick spans and quotes.

    Doxygen shows both as written. Returns the escaped text and the state at
    its end ("`" or '"' while a span or a quotation is open), since both may
    continue on the next line of the comment."""
    out = []
    plain = []

    def flush():
        if plain:
            escaped = GLOBAL_SCOPE.sub(r"\1\\::", DOC_SPECIAL.sub(r"\\\1", "".join(plain)))
            escaped = PATH_DOT.sub(r"\\.", escaped)
            out.append(RESERVED_NAME.sub(r"`\1`", escaped))
            plain.clear()

    for c in text:
        if state is None and c in "`\"":
            flush()
            state = c
            out.append(c)
        elif state is not None:
            out.append(c)
            if c == state:
                state = None
        else:
            plain.append(c)
    flush()
    return "".join(out), state


def comment_text(line):
    """The text of a full-line `//` comment, without the slashes and one space."""
    body = line.strip()[2:]
    return body[1:] if body.startswith(" ") else body


def to_doc_lines(lines, indices):
    """Turns the `//` lines at `indices` into `///` lines, in place, and
    returns the indices of the lines that are text rather than example code.

    Lines indented deeper than the block's first line after an empty comment
    line are example code: they are indented by four more columns so that
    Markdown shows them as a code block, and they are not escaped."""
    texts = [comment_text(lines[i]) for i in indices]
    prose = []  # the lines that are text, not example code
    in_code = False
    span = None
    previous_blank = False
    for i, text in zip(indices, texts):
        indent = lines[i][: len(lines[i]) - len(lines[i].lstrip())]
        stripped = text.lstrip()
        deeper = len(text) - len(stripped) >= 2 and not re.match(r"[*+-] |\d+\. ", stripped)
        if stripped == "":
            in_code = False
            span = None  # spans and quotations end with their paragraph
            out = ""
        elif deeper and (in_code or previous_blank):
            in_code = True
            out = "    " + text
        else:
            in_code = False
            out, span = escape_doc_text(text, span)
        previous_blank = stripped == ""
        lines[i] = (indent + "/// " + out).rstrip()
        if out and not in_code:
            prose.append(i)
    return prose


def strip_template(text):
    """The declaration without its leading template<...> heads."""
    while True:
        m = re.match(r"\s*template\s*<", text)
        if not m:
            return text
        depth = 1
        k = m.end()
        while k < len(text) and depth:
            depth += {"<": 1, ">": -1}.get(text[k], 0)
            k += 1
        text = text[k:]


def declaration_head(text):
    """The part of a declaration before its initializer or body."""
    return re.split(r"[={;]", strip_template(text), maxsplit=1)[0]


def declared_name(statement):
    """Best-effort name of the function, variable or type a statement declares."""
    text = re.sub(r"\s+", " ", strip_template(statement))
    m = re.search(r"\b(struct|class|union|enum(?:\s+class)?)\s+([A-Za-z_]\w*)", text)
    if m and "(" not in text[: m.start()]:
        return m.group(2)
    head = declaration_head(text)
    m = re.search(r"(operator\s*(?:\(\)|[^\s(]+)|[A-Za-z_~][\w:]*)\s*\(", head)
    if m:
        return m.group(1).replace(" ", "")
    m = re.search(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*$", head)
    return m.group(1) if m else None


class Declaration:
    def __init__(self, first, last, text, depth, namespace_path, owner=None):
        self.owner = owner  # the enclosing class, if any
        self.public = owner is None or owner.access == "public"
        self.access = "private" if re.match(r"\s*class\b", strip_template(text)) else "public"
        self.first = first
        self.last = last
        self.text = text
        self.depth = depth
        self.namespace_path = namespace_path

    opens_scope = False  # set for namespaces and classes: their members follow as declarations


def is_variable(decl):
    return "(" not in declaration_head(decl.text) and not decl.opens_scope


def continues_group(first, decl):
    """Whether a declaration right below `first` shares its comment: another
    overload of the same function, one more operator of a run of operators,
    or one more constant of a run."""
    if is_variable(first) and is_variable(decl):
        return True
    if is_variable(first) or is_variable(decl):
        return False
    first_name, name = declared_name(first.text), declared_name(decl.text)
    return first_name == name or (first_name.startswith("operator") and name.startswith("operator"))


def where_it_runs(decl):
    """'both', 'device', 'kernel', 'host' or None (not a function or variable)."""
    head = decl.text.split("{")[0]
    if head.lstrip().startswith(("using ", "typedef ", "static_assert", "extern template", "friend ")):
        return None
    if any(q in head for q in QUALIFIER_BOTH) or ("__host__" in head and "__device__" in head):
        return "both"
    if QUALIFIER_KERNEL in head or "__global__" in head:
        return "kernel"
    if re.search(r"\b(%s|__device__)\b" % QUALIFIER_DEVICE, head):
        return "device"
    if decl.opens_scope:
        return None
    if is_variable(decl):
        # a constant expression is usable in device code too; other objects
        # without a qualifier live in host memory
        return "both" if re.search(r"\bconstexpr\b", head) else "host"
    return "host"


DEFAULTED = re.compile(r"=\s*(default|delete)\s*;")  # trivial or absent: runs anywhere
MEMBER_RUNS = {"both": "host and device", "device": "device only", "host": "host only"}


def unit_summary(declarations):
    """One sentence on where the unit's public declarations run."""
    public = [d for d in declarations if "detail" not in d.namespace_path]
    found = {}  # (where, what) -> names in order of declaration

    def add(where, what, name):
        names = found.setdefault((where, what), [])
        if name not in names:
            names.append(name)

    for d in public:
        name = declared_name(d.text)
        if name is None or d.owner is not None or d.depth != len(d.namespace_path):
            continue  # class members are summed up by their class
        if d.opens_scope:
            if re.match(r"\s*(struct|class|union)\b", strip_template(d.text)):
                runs = {}
                for m in declarations:
                    mine = m.owner is d and m.public and not is_variable(m)
                    where = where_it_runs(m) if mine and not DEFAULTED.search(m.text) else None
                    member = declared_name(m.text) if where else None
                    if member and member not in runs.setdefault(where, []):
                        runs[where].append(member)
                if set(runs) <= {"both"}:
                    add("both", "types", name)
                elif "both" not in runs:
                    add("host", "types", name)
                else:
                    split = "; ".join("%s: %s" % (MEMBER_RUNS[w], ", ".join(runs[w])) for w in MEMBER_RUNS if w in runs)
                    add("mixed", "types", "%s (%s)" % (name, split))
            continue
        where = where_it_runs(d)
        if where is not None:
            if not is_variable(d):
                add(where, "functions", name)
            else:
                add(where, "constants" if re.search(r"\b(constexpr|const)\b", d.text) else "variables", name)

    def listing(where, limit=16):
        phrases = []
        for what in ("types", "functions", "constants", "variables"):
            names = found.get((where, what), [])
            if names:
                more = ", and %d more" % (len(names) - limit) if len(names) > limit else ""
                phrases.append(what + " " + ", ".join(names[:limit]) + more)
        return "; ".join(phrases)

    parts = []
    for where, title in (("both", "host and device code"), ("kernel", "kernels (device code launched from the host)"),
                         ("device", "device code only"), ("host", "host code only"),
                         ("mixed", "host and device members")):
        text = listing(where)
        if text:
            parts.append(title + ": " + text)
    if not parts:
        return "no functions or types of its own."
    return ". ".join(p[0].upper() + p[1:] for p in parts) + "."


def open_group_above(lines, first):
    """Opens a member group on the line above a comment that starts at `first`:
    on the comment's own first line Doxygen would take that line alone as the
    brief description."""
    before = first - 1
    if lines[before].strip() == "":
        lines[before] = "/** @{ */"
    elif "//" in lines[before] and not lines[before].lstrip().startswith("#"):
        lines[before] = "/** @{ */ " + lines[before]
    else:
        lines[before] += " /** @{ */"


def filter_header(source):
    lines = source.split("\n")
    # Scope tracking: a stack with True for namespace/class braces, False for
    # function bodies and initializers. Comments are documentation only where
    # every open brace is a scope brace.
    stack = []
    namespaces = []  # names of the open namespace braces, None for other scopes
    classes = []  # the Declaration of each open class brace, None for other braces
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
    macro_docs = []  # [comment indices, macro names, last directive line]
    open_group = None  # the group whose run of declarations may continue
    last_decl_end = -2
    chain_comment = None  # a comment block waiting above an #if chain
    macro_run = None  # [comment, macro names, last line] of a run of directives below a comment
    cuda_only = False  # inside an #if branch that only nvcc compiles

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
            macro_run = None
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
            # Doxygen reads the host backend's side of each #if: a macro that
            # only nvcc's side defines does not exist for it.
            if word in ("if", "ifdef", "elif"):
                cuda_only = bool(CUDA_ONLY_CONDITION.search(stripped)) and "||" not in stripped
            elif word in ("else", "endif"):
                cuda_only = False
            if word == "define" and cuda_only:
                pass
            elif word == "define" and (pending or chain_comment):
                macro_run = [pending or chain_comment, [directive.group(2)], index]
                macro_docs.append(macro_run)
                chain_comment = None
            elif word == "define" and macro_run is not None:
                macro_run[1].append(directive.group(2))
                macro_run[2] = index
            elif word in ("if", "ifdef", "ifndef") and pending:
                chain_comment = pending
                macro_run = None
            elif word in ("elif", "else", "endif") and macro_run is not None:
                macro_run[2] = index
            elif word not in ("if", "ifdef", "ifndef", "elif", "else", "endif", "define"):
                chain_comment = None
                macro_run = None
            pending = []
            open_group = None
            continue

        seen_code = True
        chain_comment = None
        macro_run = None
        code, trailing_comment, in_block_comment_after = split_code_and_comment(line, in_block_comment)
        in_block_comment = in_block_comment_after

        access = re.match(r"\s*(public|private|protected)\s*:", code)
        if statement is None and access and classes and classes[-1] is not None:
            classes[-1].access = access.group(1)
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
                # An enum's braces hold enumerators, not declarations.
                is_enum = is_scope and bool(re.search(r"\benum\b", head))
                stack.append(is_scope and not is_enum)
                name = re.search(r"\bnamespace\s+(\w+)", code[:position])
                namespaces.append(name.group(1) if (is_scope and name) else None)
                decl = None
                if is_scope:
                    # The scope's own declaration ends here; its members are
                    # declarations of their own.
                    decl = Declaration(statement[0], index, statement[1] + code[:position], statement[2],
                                       [n for n in namespaces[: statement[2]] if n], classes[-1] if classes else None)
                    decl.opens_scope = True
                    declarations.append(decl)
                    if open_group is not None and not open_group[1]:
                        open_group[1].append(decl)
                    open_group = None
                    statement = None
                    last_decl_end = -2
                classes.append(decl if decl is not None and name is None and not is_enum else None)
            elif ch == "}":
                if stack:
                    stack.pop()
                    namespaces.pop()
                    classes.pop()
        if statement is not None and len(stack) < statement[2]:
            statement = None  # its scope closed before it ended: not a declaration after all
        if statement is not None:
            statement[1] += code + "\n"
            text = statement[1]
            depth = len(stack)
            balanced = text.count("{") == text.count("}")
            tail = code.rstrip()
            ended = depth <= statement[2] and balanced and (tail.endswith(";") or tail.endswith("}"))
            if ended:
                decl = Declaration(statement[0], index, text, statement[2],
                                   [n for n in namespaces[: statement[2]] if n], classes[-1] if classes else None)
                declarations.append(decl)
                if open_group is not None:
                    if not open_group[1] or continues_group(open_group[1][0], decl):
                        open_group[1].append(decl)
                    else:
                        open_group = None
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
            open_group_above(lines, comment[0])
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
    for comment, names, last in macro_docs:
        to_doc_lines(lines, comment)
        lines[comment[-1]] += " \\def " + names[0]
        if len(set(names)) > 1:
            # A comment above a run of #ifndef/#define blocks documents each
            # macro of the run. The group cannot close on a #define line (it
            # would join the macro's body); without a place to close it, the
            # comment documents the first macro only.
            after = last + 1
            if lines[last].lstrip().startswith("#endif"):
                lines[last] += " /** @} */"
            elif after < len(lines) and lines[after].strip() == "":
                lines[after] = "/** @} */"
            elif after < len(lines) and not lines[after].lstrip().startswith("#"):
                lines[after] = "/** @} */ " + lines[after]
            else:
                continue
            open_group_above(lines, comment[0])

    # Explicit instantiation declarations only tell the compiler where the
    # instances live; to a reader they would be undocumented copies.
    in_instantiation = False
    for index, line in enumerate(lines):
        if in_instantiation or re.match(r"\s*extern\s+template\b", line):
            in_instantiation = ";" not in line
            lines[index] = ""

    summary = "<p><b>Runs on:</b> " + escape_doc_text(unit_summary(declarations))[0] + "</p> \\file"
    if top_comment:
        prose = to_doc_lines(lines, top_comment)
        # After the last line of text: on a line of example code the summary
        # and \file would be shown as code.
        lines[prose[-1] if prose else top_comment[-1]] += " " + summary
    elif lines and lines[0].strip() == "":
        lines[0] = "/// " + summary
    return "\n".join(lines)


CUDA_ONLY_CONDITION = re.compile(
    r"^#\s*(?:(?:el)?if\s+(?:.*[^!\s]\s*|)defined\s*\(?\s*|ifdef\s+)(?:DOVIDAD_NVCC|__CUDACC__|__CUDA_ARCH__|"
    r"DOVIDAD_DEVICE_PASS|DOVIDAD_BACKEND_CUDA)\b")
# The landing page is the reference's main page, which has no file name there.
MAIN_PAGE_LINK = re.compile(r"\]\(\s*(?:\.\./)?(?:docs/)?index\.md\s*\)")
HEADER_LINK = re.compile(r"\]\(\s*(?:[^()\s:]*/)?([\w.-]+\.hpp)(?:#[^)\s]*)?\s*\)")


# A link into the tree that is neither a page, a header nor a picture: the
# reference has no copy of its target.
SOURCE_LINK = re.compile(r"(?<!!)\[([^\]]*)\]\(\s*(?![a-z][a-z0-9+.-]*:|#|@ref)"
                         r"([^()\s#]*)(?<!\.md)(?<!\.png)(?<!\.svg)(?<!\.jpg)(?:#[^)\s]*)?\s*\)")


def filter_markdown(source):
    """Points the guides' links to headers at the headers' reference pages.

    In the repository a guide links to `../include/dovidad/korcumath.hpp`; in
    the reference the same link opens that unit's page, and a link to
    docs/index.md the main page. Links to other files
    of the tree (examples, scripts) keep their text and lose the link, which
    would point outside the reference."""
    out = []
    in_fence = False
    for line in source.split("\n"):
        if re.match(r"^\s*(```|~~~)", line):
            in_fence = not in_fence
        if not in_fence:
            line = MAIN_PAGE_LINK.sub("](@ref index)", line)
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
