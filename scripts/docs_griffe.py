"""A griffe extension for the manual's reference: a few methods carry doc text of their own
in the module, with a "Parameters / ----------" block, while the manual's words use the
Google style ("Args:"). Read as Markdown, that block would become a heading; here its entries
join the "Args:" section instead (an entry the words already give is left to the words), in
the order of the method's signature, so every method shows one table of parameters. Only the
site's reading changes: the stub and the module keep their text."""

import re

import griffe

_BLOCK = re.compile(r"^Parameters\n-{3,}\n((?:.+(?:\n|\Z))+)\n?", re.M)
_ENTRY = re.compile(r"^(\w+)\s*:\s*[^—]*?(?:—\s*(.*))?$")
_ARGS = re.compile(r"^Args:\n((?:[ \t]+.*\n?)*)", re.M)


def _args_entries(block):
    """The entries of an "Args:" block as {name: its lines}, continuation lines included."""
    entries, name = {}, None
    for line in block.splitlines(keepends=True):
        started = re.match(r"^    (\w+):", line)
        if started:
            name = started.group(1)
            entries[name] = ""
        entries[name] += line
    return entries


def google_args(text, order=()):
    """`text` with its numpy-style block merged into its "Args:" section; `order` lists the
    parameter names as the signature has them."""
    block = _BLOCK.search(text)
    if not block:
        return text
    entries = {m.group(1): f"    {m.group(1)}: {m.group(2).strip()}\n"
               for m in map(_ENTRY.match, block.group(1).splitlines()) if m and m.group(2)}
    rest = text[:block.start()] + text[block.end():]
    args = _ARGS.search(rest)
    if args:
        entries.update(_args_entries(args.group(1)))
    if not entries:
        return rest.rstrip() + "\n"
    rank = {name: index for index, name in enumerate(order)}
    merged = "Args:\n" + "".join(entries[name] for name in sorted(entries, key=lambda n: rank.get(n, len(rank))))
    if args:
        return rest[:args.start()] + merged + rest[args.end():]
    return rest[:block.start()] + merged + "\n" + rest[block.start():]


class NumpyParametersAsArgs(griffe.Extension):
    def on_function(self, *, func, **kwargs):
        if func.docstring and "\nParameters\n---" in "\n" + func.docstring.value:
            func.docstring.value = google_args(func.docstring.value, [p.name for p in func.parameters])
