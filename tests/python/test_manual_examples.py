"""Every fenced Python example of the README and the manual runs, and what its comments
say it prints is what it prints.

The blocks of one page run in order in one namespace, as a reader would type them. A line
that ends in `# -> text` must print `text` (all it prints, lines joined; `...` stands for
any run of characters). A block right after a `<!-- not run: reason -->` line is skipped.
The placeholder connection string points at the test server, and a page that talks to the
exchange gets the scripted servers its set-up in manual_pages.py starts.
"""

import builtins
import io
import pathlib
import re
import sys

import pytest

import manual_pages

ROOT = pathlib.Path(__file__).resolve().parents[2]
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md")), *sorted((ROOT / "src/pybridge/words").glob("*.md"))]
MOST_UNRUN = 3

FENCE = re.compile(r"^(\s*)```(\S*)")
SKIP = re.compile(r"^<!-- not run: (.+) -->$")
SHOWN = re.compile(r"#\s*->\s?(.*)$")


def blocks_of(path):
    """(first line number, source, reason it is not run or None) of each Python block."""
    lines = path.read_text().splitlines()
    found, index = [], 0
    while index < len(lines):
        opening = FENCE.match(lines[index])
        if not opening:
            index += 1
            continue
        indent, language = opening.groups()
        end = index + 1
        while end < len(lines) and not lines[end].strip().startswith("```"):
            end += 1
        if language in ("python", "py"):
            before = next((line.strip() for line in reversed(lines[:index]) if line.strip()), "")
            skipped = SKIP.match(before)
            body = [line[len(indent):] for line in lines[index + 1:end]]
            found.append((index + 2, "\n".join(body) + "\n", skipped.group(1) if skipped else None))
        index = end + 1
    return found


def page_id(path):
    return str(path.relative_to(ROOT))


EXAMPLE_PAGES = [path for path in PAGES if blocks_of(path)]


def test_few_examples_are_left_unrun():
    unrun = [(page_id(path), line, reason) for path in PAGES for line, _, reason in blocks_of(path) if reason]
    assert len(unrun) <= MOST_UNRUN, unrun


def matches(shown, printed):
    pattern = ".*".join(re.escape(part) for part in shown.split("..."))
    return re.fullmatch(pattern, printed, re.S) is not None


class Printed:
    """print() for the examples: keeps what each line of the page printed."""

    def __init__(self, filename):
        self.filename = filename
        self.by_line = {}

    def __call__(self, *args, sep=" ", end="\n", file=None, flush=False):
        if file not in (None, sys.stdout):
            return builtins.print(*args, sep=sep, end=end, file=file, flush=flush)
        text = io.StringIO()
        builtins.print(*args, sep=sep, end=end, file=text)
        frame = sys._getframe(1)
        while frame and frame.f_code.co_filename != self.filename:
            frame = frame.f_back
        if frame:
            self.by_line.setdefault(frame.f_lineno, []).append(text.getvalue())


@pytest.mark.parametrize("path", EXAMPLE_PAGES, ids=page_id)
def test_examples_run_and_print_what_they_show(path, request, monkeypatch, tmp_path):
    text = path.read_text()
    substitutions = manual_pages.prepare(page_id(path), text, request, monkeypatch, tmp_path)
    filename = str(path)
    printed = Printed(filename)
    namespace = {"__name__": "__manual__", "print": printed}
    for first_line, source, reason in blocks_of(path):
        if reason:
            continue
        for placeholder, value in substitutions.items():
            source = source.replace(placeholder, value)
        code = compile("\n" * (first_line - 1) + source, filename, "exec")
        exec(code, namespace)
        for number, shown in expectations(source, first_line, page_id(path)):
            output = "".join(printed.by_line.get(number, [])).rstrip("\n")
            assert matches(shown, output), f"{page_id(path)}:{number} shows {shown!r} but printed {output!r}"


def expectations(source, first_line, page):
    """(line number, text) for each print line that shows its result; a comment line of its
    own, `# -> more`, right under it adds a line to what it shows."""
    found = []
    for offset, line in enumerate(source.splitlines()):
        shown = SHOWN.search(line)
        if not shown:
            continue
        text = shown.group(1).rstrip()
        if line.lstrip().startswith("#"):
            assert found and found[-1][2] == offset - 1, f"{page}:{first_line + offset}: `# ->` under no print line"
            number, before, _ = found[-1]
            found[-1] = (number, before + "\n" + text, offset)
        else:
            assert "print(" in line, f"{page}:{first_line + offset}: `# ->` on a line that prints nothing"
            found.append((first_line + offset, text, offset))
    return [(number, text) for number, text, _ in found]
