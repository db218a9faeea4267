#!/usr/bin/env python3
"""Checks the README and the guides in docs/ against the tree.

  check_docs.py snippets [--update] [FILE.md...]
      Every C++ code block must be a copy of a region of an example that the
      build compiles. The block is announced by a marker line right above it:

          <!-- snippet: examples/user_kernel.cpp [launch] -->

      and the region is the text between the two lines of that file that
      contain `[launch]` (Doxygen's \\snippet markers, e.g. `// [launch]`),
      without its common indentation; without a region name the whole file.
      The example must be one that examples/CMakeLists.txt builds. --update
      rewrites the blocks from the files instead of comparing them.

  check_docs.py links [FILE.md...]
      Every relative link and image must name a file or folder of the tree,
      and a #fragment into a Markdown file must name one of its headings.

Without files, both check the README and every page in docs/. Exits 1 and
lists every mismatch when a check fails.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MARKER = re.compile(r"^\s*<!--\s*snippet:\s*(\S+)(?:\s+\[([\w.-]+)\])?\s*-->\s*$")
FENCE = re.compile(r"^(\s*)(```|~~~)\s*([\w+-]*)")
CPP_LANGUAGES = {"cpp", "c++", "cc", "cxx", "cuda", "cu"}
LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def built_examples():
    """Source files that examples/CMakeLists.txt compiles."""
    listing = read(os.path.join(ROOT, "examples", "CMakeLists.txt"))
    listing = re.sub(r"#.*", "", listing)
    names = set(re.findall(r"[\w./-]+\.(?:cpp|cu|cxx|cc)", listing))
    # a foreach over stems: `foreach(example a b c)` with `${example}.cpp`
    for loop_var, items in re.findall(r"foreach\s*\(\s*(\w+)\s+([^)]*)\)", listing):
        if "${%s}.cpp" % loop_var in listing:
            names.update(item + ".cpp" for item in items.split() if item != "IN" and item != "ITEMS")
    return {"examples/" + n for n in names}


def region(path, name):
    """Lines of `path` between the two lines that contain [name], dedented."""
    lines = read(os.path.join(ROOT, path)).rstrip("\n").split("\n")
    if name is not None:
        tag = "[%s]" % name
        marks = [i for i, line in enumerate(lines) if tag in line]
        if len(marks) != 2:
            raise ValueError("%s: expected two lines with %s, found %d" % (path, tag, len(marks)))
        lines = lines[marks[0] + 1 : marks[1]]
    indents = [len(l) - len(l.lstrip()) for l in lines if l.strip()]
    cut = min(indents) if indents else 0
    return [l[cut:] if l.strip() else "" for l in lines]


def code_blocks(lines):
    """(marker line index or None, fence start, fence end, language) of each block."""
    blocks = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, fence, language = i, m.group(2), m.group(3).lower()
        i += 1
        while i < len(lines) and not lines[i].strip().startswith(fence):
            i += 1
        above = start - 1
        while above >= 0 and not lines[above].strip():
            above -= 1
        marker = above if above >= 0 and MARKER.match(lines[above]) else None
        blocks.append((marker, start, i, language))
        i += 1
    return blocks


def check_snippets(paths, update):
    problems = []
    examples = built_examples()
    for path in paths:
        text = read(path)
        lines = text.split("\n")
        changed = False
        for marker, start, end, language in reversed(code_blocks(lines)):
            where = "%s:%d" % (os.path.relpath(path, ROOT), start + 1)
            if marker is None:
                if language in CPP_LANGUAGES:
                    problems.append(where + ": C++ block without a <!-- snippet: ... --> marker above it")
                continue
            source, name = MARKER.match(lines[marker]).groups()
            if source not in examples:
                problems.append(where + ": %s is not an example that examples/CMakeLists.txt builds" % source)
                continue
            try:
                expected = region(source, name)
            except (OSError, ValueError) as error:
                problems.append(where + ": " + str(error))
                continue
            indent = FENCE.match(lines[start]).group(1)
            expected = [indent + l if l else "" for l in expected]
            if lines[start + 1 : end] != expected:
                if update:
                    lines[start + 1 : end] = expected
                    changed = True
                else:
                    problems.append(where + ": block differs from %s%s (run check_docs.py snippets --update)"
                                    % (source, " [%s]" % name if name else ""))
        if changed:
            with open(path, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
    return problems


def heading_anchors(markdown):
    """Anchors of a Markdown file's headings: explicit {#id} and GitHub's slugs."""
    anchors = set()
    in_fence = False
    for line in markdown.split("\n"):
        if FENCE.match(line):
            in_fence = not in_fence
        m = re.match(r"^#{1,6}\s+(.*?)\s*$", line)
        if in_fence or not m:
            continue
        title = m.group(1)
        explicit = re.search(r"\{#([\w-]+)\}\s*$", title)
        if explicit:
            anchors.add(explicit.group(1))
            title = title[: explicit.start()].strip()
        slug = re.sub(r"[^\w\- ]", "", title.lower()).replace(" ", "-")
        anchors.add(slug)
    return anchors


def check_links(paths):
    problems = []
    for path in paths:
        text = read(path)
        without_code = re.sub(r"```.*?```|~~~.*?~~~|`[^`\n]*`", "", text, flags=re.S)
        for target in LINK.findall(without_code):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # an absolute URL or mailto: not checked offline
            file_part, _, fragment = target.partition("#")
            where = os.path.relpath(path, ROOT) + ": link " + target
            resolved = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(resolved):
                problems.append(where + ": no such file")
                continue
            if fragment and resolved.endswith(".md") and fragment not in heading_anchors(read(resolved)):
                problems.append(where + ": no heading with that anchor")
    return problems


def main(argv):
    if len(argv) < 2 or argv[1] not in ("snippets", "links"):
        sys.stderr.write(__doc__)
        return 2
    update = "--update" in argv[2:]
    paths = [os.path.abspath(p) for p in argv[2:] if p != "--update"]
    if not paths:  # the README and every page in docs/
        docs = os.path.join(ROOT, "docs")
        paths = [os.path.join(ROOT, "README.md")] + sorted(
            os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    problems = check_snippets(paths, update) if argv[1] == "snippets" else check_links(paths)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
