"""The manual's recipes as tests run them: the functions and values a page defines, taken
from its Python blocks as the page writes them, so a test of the advice tests the page."""

import ast

from test_manual_examples import ROOT, blocks_of


def definitions(page, *names, **given):
    """A namespace that starts with `given` and holds the page's imports and its definitions of
    `names` (functions, and plain assignments such as `lock = threading.Lock()`), run block by
    block in the page's order. Nothing else of the page runs."""
    namespace = dict(given)
    path = ROOT / page
    for first_line, source, _ in blocks_of(path):
        kept = [node for node in ast.parse("\n" * (first_line - 1) + source).body
                if isinstance(node, (ast.Import, ast.ImportFrom))
                or isinstance(node, ast.FunctionDef) and node.name in names
                or isinstance(node, ast.Assign)
                and all(isinstance(target, ast.Name) and target.id in names for target in node.targets)]
        exec(compile(ast.Module(kept, []), str(path), "exec"), namespace)
    missing = [name for name in names if name not in namespace]
    assert not missing, f"{page} defines none of {missing}"
    return namespace
