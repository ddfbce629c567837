"""A griffe extension for the manual's reference: a few methods carry doc text of their own
in the module, with a "Parameters / ----------" block, while the manual's words use the
Google style ("Args:"). Read as Markdown, that block would become a heading; here its entries
join the "Args:" section instead (an entry the words already give is left to the words), so
every method shows one table of parameters. Only the site's reading changes: the stub and
the module keep their text."""

import re

import griffe

_BLOCK = re.compile(r"^Parameters\n-{3,}\n((?:.+(?:\n|\Z))+)\n?", re.M)
_ENTRY = re.compile(r"^(\w+)\s*:\s*[^—]*?(?:—\s*(.*))?$")


def google_args(text):
    block = _BLOCK.search(text)
    if not block:
        return text
    described = [(m.group(1), m.group(2).strip()) for m in map(_ENTRY.match, block.group(1).splitlines())
                 if m and m.group(2)]
    rest = text[:block.start()] + text[block.end():]
    args = re.search(r"^Args:\n((?:[ \t]+.*\n?)*)", rest, re.M)
    given = set(re.findall(r"^[ \t]+(\w+):", args.group(1), re.M)) if args else set()
    lines = "".join(f"    {name}: {description}\n" for name, description in described if name not in given)
    if not lines:
        return rest.rstrip() + "\n"
    if args:
        return rest[:args.end()].rstrip("\n") + "\n" + lines + rest[args.end():]
    return rest[:block.start()] + "Args:\n" + lines + "\n" + rest[block.start():]


class NumpyParametersAsArgs(griffe.Extension):
    def on_function(self, *, func, **kwargs):
        if func.docstring and "\nParameters\n---" in "\n" + func.docstring.value:
            func.docstring.value = google_args(func.docstring.value)
