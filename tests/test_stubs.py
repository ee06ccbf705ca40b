"""Every compiled module is installed with a typing stub that keeps up with what it offers."""
import ast
import importlib
import pathlib

import pytest

from compiled_modules import PACKAGE_DIR, extension_modules


def declarations(stub: pathlib.Path):
    """The stub's top-level functions and classes, and every top-level name it declares."""
    callables, names = set(), set()
    for node in ast.parse(stub.read_text(encoding="utf-8")).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            callables.add(node.name)
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            # "import x as x" re-exports a binding the module makes when it loads.
            names.update(alias.name for alias in node.names if alias.asname == alias.name)
    return callables, names


@pytest.mark.parametrize("name", extension_modules())
def test_stub_declares_the_module_callables(name):
    module = importlib.import_module(name)
    stub = pathlib.Path(module.__file__).with_name(name.rpartition(".")[2] + ".pyi")
    assert stub.is_file() and (PACKAGE_DIR / "py.typed").is_file()
    callables, names = declarations(stub)

    # Bindings of other modules' functions and classes carry those modules' names.
    own = {key for key, value in vars(module).items() if callable(value) and getattr(value, "__module__", None) == name}
    assert callables == {key for key in own if not key.startswith("_") or key in callables}
    assert names - set(vars(module)) == set()
