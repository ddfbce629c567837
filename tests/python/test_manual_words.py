"""The manual's words (src/pybridge/words/*.md) reach the stub for every public name, never
the module itself; words that name nothing the module has stop the stub writer."""

import ast
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
WORDS = ROOT / "src" / "pybridge" / "words"


@pytest.fixture(scope="module")
def stub_tree(vc):
    path = pathlib.Path(vc.__file__).parent / "vaskor_core-stubs" / "__init__.pyi"
    return ast.parse(path.read_text())


def attribute_docs(body):
    """Attribute docstrings: a string right after an annotated name."""
    docs = {}
    for node, following in zip(body, body[1:] + [None]):
        if isinstance(node, ast.AnnAssign) and isinstance(following, ast.Expr) and \
                isinstance(following.value, ast.Constant) and isinstance(following.value.value, str):
            docs[node.target.id] = following.value.value
    return docs


def is_special(name):
    """A special method the stub declares (__new__, __repr__, __int__, __eq__, ...): a reader
    meets it on the reference pages and in `help()`, so it has words like any other member."""
    return name.startswith("__") and name.endswith("__")


def public_names_without_words(tree):
    missing = []
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and not ast.get_docstring(node):
            missing.append(node.name)
        if not isinstance(node, ast.ClassDef):
            continue
        if not ast.get_docstring(node):
            missing.append(node.name)
        documented = attribute_docs(node.body)
        for member in node.body:
            if isinstance(member, ast.AnnAssign) and member.target.id[0] != "_":
                name = member.target.id
                if name not in documented:
                    missing.append(f"{node.name}.{name}")
            elif isinstance(member, ast.FunctionDef) and (member.name[0] != "_" or is_special(member.name)):
                setter = any(ast.unparse(d).endswith(".setter") for d in member.decorator_list)
                if not setter and not ast.get_docstring(member):
                    missing.append(f"{node.name}.{member.name}")
    return missing


def test_every_public_name_has_words(stub_tree):
    missing = public_names_without_words(stub_tree)
    assert not missing, f"{len(missing)} names have no words in {WORDS}: " + ", ".join(missing)


def test_the_words_are_not_in_the_module(vc, stub_tree):
    binary = pathlib.Path(vc.__file__).read_bytes()
    lines = [line for node in ast.walk(stub_tree) if isinstance(node, (ast.ClassDef, ast.FunctionDef))
             for line in (ast.get_docstring(node) or "").splitlines() if len(line) > 24]
    runtime = [getattr(vc, name) for name in vc.__all__]
    runtime += [member for cls in runtime if isinstance(cls, type) for member in vars(cls).values()]
    own = "\n".join(getattr(obj, "__doc__", None) or "" for obj in runtime)
    words = [line for line in lines if line not in own]
    assert len(words) > 100
    assert not [line for line in words if line.encode() in binary]


@pytest.mark.parametrize("addition, complaint", [
    ("# QuoteTick\n\n## no_such_field\n\nWords.\n", "QuoteTick.no_such_field is not a class, function or member"),
    ("# NoSuchClass\n\nWords.\n", "NoSuchClass is not a class, function or member"),
    ("# version\n\nAgain.\n", "version already has words at"),
    ("Words before any heading.\n", "words before the first \"# Name\" heading belong to nothing"),
    ("# QuoteTick\n\n## mid_price\n\n\n", "the heading of QuoteTick.mid_price has no words under it"),
])
def test_the_stub_writer_refuses_words_that_fit_nothing(vc, tmp_path, addition, complaint):
    stubgen = pathlib.Path(vc.__file__).parents[1] / "src" / "pybridge" / "vaskor_stubgen"
    if not stubgen.is_file():
        pytest.skip(f"no stub writer in the build tree at {stubgen}")
    words = tmp_path / "words"
    shutil.copytree(WORDS, words)
    (words / "zz_extra.md").write_text(addition)
    done = subprocess.run([str(stubgen), str(tmp_path / "out.pyi"), str(words)], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 1 and f"zz_extra.md:" in done.stderr and complaint in done.stderr, done.stderr
    assert not (tmp_path / "out.pyi").exists()
