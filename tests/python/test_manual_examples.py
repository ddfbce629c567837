"""Every fenced Python example of the README and the manual runs, and what its comments
say it prints is what it prints.

The blocks of one page run in order in one namespace, as a reader would type them. A line
that ends in `# -> text` must print `text` (all it prints, lines joined; `...` stands for
any run of characters); `# -> text` lines of their own under a statement show all it printed
(see run_block). A block right after a `<!-- not run: reason -->` line is skipped.
The placeholder connection string points at the test server, and a page that talks to the
exchange gets the scripted servers its set-up in manual_pages.py starts.
"""

import ast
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
    """print() for the examples: keeps what the running statement printed, in order and by
    the line of the page that printed it."""

    def __init__(self, filename):
        self.filename = filename
        self.start_statement()

    def start_statement(self):
        self.by_line, self.in_order = {}, []

    def __call__(self, *args, sep=" ", end="\n", file=None, flush=False):
        if file not in (None, sys.stdout):
            return builtins.print(*args, sep=sep, end=end, file=file, flush=flush)
        text = io.StringIO()
        builtins.print(*args, sep=sep, end=end, file=text)
        self.in_order.append(text.getvalue())
        frame = sys._getframe(1)
        while frame and frame.f_code.co_filename != self.filename:
            frame = frame.f_back
        if frame:
            self.by_line.setdefault(frame.f_lineno, []).append(text.getvalue())


@pytest.mark.parametrize("path", EXAMPLE_PAGES, ids=page_id)
def test_examples_run_and_print_what_they_show(path, request, monkeypatch, tmp_path):
    text = path.read_text()
    substitutions = manual_pages.prepare(page_id(path), text, request, monkeypatch, tmp_path)
    printed = Printed(str(path))
    namespace = {"__name__": "__manual__", "print": printed}
    for first_line, source, reason in blocks_of(path):
        if reason:
            continue
        for placeholder, value in substitutions.items():
            source = source.replace(placeholder, value)
        run_block(page_id(path), str(path), "\n" * (first_line - 1) + source, namespace, printed)


def shown_on(line):
    """(text shown, whether the line is only that comment), or None."""
    shown = SHOWN.search(line)
    return (shown.group(1).rstrip(), line.lstrip().startswith("#")) if shown else None


def run_block(page, filename, source, namespace, printed):
    """Runs the block one top-level statement at a time, checking what each printed.

    `print(...)  # -> text` shows what that line printed. Comment lines `# -> more` right under
    such a line add lines to it; right under a statement whose last line shows nothing, they
    show everything the statement printed."""
    lines = source.splitlines()
    checked = set()

    def check(number, shown, output):
        output = "".join(output).rstrip("\n")
        assert matches(shown, output), f"{page}:{number} shows {shown!r} but printed {output!r}"

    for statement in ast.parse(source, filename).body:
        printed.start_statement()
        exec(compile(ast.Module([statement], []), filename, "exec"), namespace)
        shown, last = {}, None  # line number -> text shown; the inline line being continued
        number = statement.lineno
        while number <= len(lines) and (number <= statement.end_lineno or
                                        (shown_on(lines[number - 1]) or ("", False))[1]):
            found = shown_on(lines[number - 1])
            if found and found[1]:
                target = last if last is not None else ("statement" if number > statement.end_lineno else None)
                assert target is not None, f"{page}:{number}: `# ->` under no line that prints"
                shown[target] = shown[target] + "\n" + found[0] if target in shown else found[0]
                last = target
                checked.add(number)
            elif found:
                assert "print(" in lines[number - 1], f"{page}:{number}: `# ->` on a line that prints nothing"
                shown[number] = found[0]
                last = number
                checked.add(number)
            else:
                last = None
            number += 1
        for target, text in shown.items():
            if target == "statement":
                check(statement.end_lineno, text, printed.in_order)
            else:
                check(target, text, printed.by_line.get(target, []))
    stray = [number for number, line in enumerate(lines, 1) if shown_on(line) and number not in checked]
    assert not stray, f"{page}:{stray[0]}: `# ->` under no statement"
