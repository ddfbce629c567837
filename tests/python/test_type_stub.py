"""The type stub (vaskor_core-stubs/__init__.pyi, written by the build beside the module):
mypy finds it with no setting, stubtest finds no difference from the module, and it tells
correct uses from mistakes under `mypy --strict`."""

import ast
import inspect
import os
import pathlib
import re
import subprocess
import sys

import pytest

from registry import WRITABLE
from typed_scripts import planted_mistakes

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPTS = pathlib.Path(__file__).resolve().parent / "typed_scripts"


@pytest.fixture(scope="module")
def stub_path(vc):
    path = pathlib.Path(vc.__file__).parent / "vaskor_core-stubs" / "__init__.pyi"
    assert path.is_file(), f"no stub beside the module at {path}"
    return path


@pytest.fixture(scope="module")
def mypy(vc, tmp_path_factory):
    """Runs mypy (or one of its tools) the way a user would: from a folder of their own, with
    the module on the interpreter's path and no mypy setting. Returns (exit status, output)."""
    workdir = tmp_path_factory.mktemp("mypy")
    module_dir = str(pathlib.Path(vc.__file__).parent)
    env = dict(os.environ, MYPY_CACHE_DIR=str(workdir / "cache"),
               PYTHONPATH=os.pathsep.join([module_dir, os.environ.get("PYTHONPATH", "")]).rstrip(os.pathsep))
    env.pop("MYPYPATH", None)

    def run(*args, tool="mypy"):
        done = subprocess.run([sys.executable, "-m", tool, *args], cwd=workdir, env=env, capture_output=True,
                              text=True, timeout=600)
        return done.returncode, done.stdout + done.stderr

    return run


def test_stubtest_finds_no_difference(mypy, stub_path):
    status, output = mypy("vaskor_core", tool="mypy.stubtest")
    assert status == 0 and "Success: no issues found in 1 module" in output, output


def test_stub_itself_passes_strict(mypy, stub_path):
    status, output = mypy("--strict", "-p", "vaskor_core")
    assert status == 0 and "no issues found in 1 source file" in output, output


def test_correct_uses_and_the_example_pass_strict(mypy):
    status, output = mypy("--strict", str(SCRIPTS / "correct_uses.py"), str(ROOT / "examples" / "main.py"))
    assert status == 0, output


def test_correct_uses_run():
    from typed_scripts import correct_uses
    correct_uses.main()


def test_planted_mistakes_are_each_flagged(mypy):
    source = pathlib.Path(planted_mistakes.__file__)
    expected = {(number, code) for number, line in enumerate(source.read_text().splitlines(), 1)
                for code in re.findall(r"# mistake: ([\w-]+)", line)}
    status, output = mypy("--strict", "--no-error-summary", str(source))
    flagged = {(int(number), code) for number, code in re.findall(r":(\d+): error: .*\[([\w-]+)\]$", output, re.M)}
    assert status == 1 and len(expected) == len(planted_mistakes.MISTAKES)
    assert flagged == expected, output


@pytest.mark.parametrize("mistake", planted_mistakes.MISTAKES, ids=lambda mistake: mistake.__name__)
def test_planted_mistakes_fail_at_run_time(mistake):
    with pytest.raises((TypeError, AttributeError)):
        mistake()


def test_stub_lists_all_in_order_and_writable_fields_as_attributes(vc, stub_path):
    tree = ast.parse(stub_path.read_text())
    stub_all = next(node.value for node in tree.body
                    if isinstance(node, ast.Assign) and node.targets[0].id == "__all__")
    assert ast.literal_eval(stub_all) == vc.__all__

    attributes, properties = {}, {}
    for cls in (node for node in tree.body if isinstance(node, ast.ClassDef)):
        attributes[cls.name] = [node.target.id for node in cls.body if isinstance(node, ast.AnnAssign)
                                and not ast.unparse(node.annotation).startswith("ClassVar")]
        properties[cls.name] = [node.name for node in cls.body if isinstance(node, ast.FunctionDef)
                                and any(ast.unparse(d) == "property" for d in node.decorator_list)]
    assert {name for name, fields in attributes.items() if fields} == WRITABLE
    assert not any(properties[name] for name in WRITABLE)
    # The stub's fields are the runtime's, and only the writable classes take assignment.
    for name in attributes:
        runtime = [key for key, value in vars(getattr(vc, name)).items()
                   if type(value).__name__ in ("getset_descriptor", "member_descriptor")]
        assert runtime == attributes[name] + properties[name], name


def test_stub_docstrings_start_with_the_runtime_docs(vc, stub_path):
    """Where the module carries doc text of its own, the stub keeps it and adds the manual's
    words after it."""
    def runtime_doc(obj):
        return inspect.cleandoc((obj.__doc__ or "").split("\n--\n\n", 1)[-1])

    compared = 0
    for cls in (node for node in ast.parse(stub_path.read_text()).body if isinstance(node, ast.ClassDef)):
        runtime_class = getattr(vc, cls.name)
        assert inspect.cleandoc(ast.get_docstring(cls) or "").startswith(runtime_doc(runtime_class)), cls.name
        for member in (node for node in cls.body if isinstance(node, ast.FunctionDef) and node.name[0] != "_"):
            own = runtime_doc(getattr(runtime_class, member.name))
            assert inspect.cleandoc(ast.get_docstring(member) or "").startswith(own), member.name
            compared += bool(own)
    assert compared > 20  # field docs, method docs with quotes, dashes and blank lines
