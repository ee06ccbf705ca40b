"""Every compiled module is installed with a typing stub that keeps up with what it offers:
its names, and the parameters (names, kinds, defaults) of its functions, methods and records."""

import ast
import dataclasses
import importlib
import inspect
import pathlib

import pytest

from compiled_modules import PACKAGE_DIR, extension_modules

EMPTY = inspect.Parameter.empty
KINDS = inspect.Parameter


def stub_of(module) -> pathlib.Path:
    return pathlib.Path(module.__file__).with_name(module.__name__.rpartition(".")[2] + ".pyi")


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
    stub = stub_of(module)
    assert stub.is_file()
    assert (PACKAGE_DIR / "py.typed").is_file()
    callables, names = declarations(stub)

    # Bindings of other modules' functions and classes carry those modules' names.
    own = {key for key, value in vars(module).items() if callable(value) and getattr(value, "__module__", None) == name}
    assert callables == {key for key in own if not key.startswith("_") or key in callables}
    assert names - set(vars(module)) == set()


# A parameter as both sides state it: (name, kind, default), the default as
# the text of its value ("..." in a stub: some default, not stated).
def parameters(arguments: ast.arguments) -> list[tuple[str, object, str | None]]:
    positional = arguments.posonlyargs + arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + [ast.unparse(d) for d in arguments.defaults]
    found = [(a.arg, KINDS.POSITIONAL_ONLY, d) for a, d in zip(arguments.posonlyargs, defaults, strict=False)]
    found += [
        (a.arg, KINDS.POSITIONAL_OR_KEYWORD, d)
        for a, d in zip(arguments.args, defaults[len(arguments.posonlyargs) :], strict=True)
    ]
    if arguments.vararg:
        found.append((arguments.vararg.arg, KINDS.VAR_POSITIONAL, None))
    found += [
        (a.arg, KINDS.KEYWORD_ONLY, None if d is None else ast.unparse(d))
        for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults, strict=True)
    ]
    if arguments.kwarg:
        found.append((arguments.kwarg.arg, KINDS.VAR_KEYWORD, None))
    return found


def signature_text(line: str) -> str:
    """The parameter list of a signature line "name(...) -> result"."""
    start, depth, quote = line.index("("), 0, None
    for at in range(start, len(line)):
        c = line[at]
        if quote:
            quote = None if c == quote and line[at - 1] != "\\" else quote
        elif c in "'\"":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                return line[start + 1 : at]
    raise AssertionError(f"no signature in {line!r}")


def compiled_parameters(fn):
    """A compiled function's parameters, from the signature line pybind11 puts
    first in its documentation. A function that binds its own arguments
    (*args, **kwargs) states the signature it accepts first in its own text."""
    lines = (fn.__doc__ or "").splitlines()
    text = signature_text(lines[0])
    if text == "*args, **kwargs" and len(lines) > 2 and lines[2].startswith(fn.__name__ + "("):
        text = signature_text(lines[2])
    return parameters(ast.parse(f"def f({text}): pass").body[0].args)


def from_signature(signature: inspect.Signature):
    return [(p.name, p.kind, None if p.default is EMPTY else repr(p.default)) for p in signature.parameters.values()]


def runtime_parameters(owner, name):
    if isinstance(owner, type) and name == "__init__" and "__init__" not in vars(owner):
        # An inherited constructor (the settings model's): the class's own call signature.
        return [("self", KINDS.POSITIONAL_OR_KEYWORD, None), *from_signature(inspect.signature(owner))]
    member = inspect.getattr_static(owner, name)
    fn = inspect.unwrap(getattr(member, "__func__", member))
    try:
        return from_signature(inspect.signature(fn))
    except ValueError:
        return compiled_parameters(fn)


class _Text(str):
    def __repr__(self):
        return str(self)


def shown(params) -> str:
    return str(
        inspect.Signature(
            [
                inspect.Parameter(name, kind, default=EMPTY if default is None else _Text(default))
                for name, kind, default in params
            ]
        )
    )


def same_parameters(stub, runtime):
    return len(stub) == len(runtime) and all(
        s[:2] == r[:2] and (s[2] == r[2] or (s[2] == "..." and r[2] is not None))
        for s, r in zip(stub, runtime, strict=True)
    )


def record_default(field: dataclasses.Field) -> str | None:
    if field.default is not dataclasses.MISSING:
        return repr(field.default)
    return None if field.default_factory is dataclasses.MISSING else "<factory>"


def is_property(node: ast.FunctionDef) -> bool:
    return any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)


def is_dataclass(node: ast.ClassDef) -> bool:
    return any(isinstance(d, ast.Name) and d.id == "dataclass" for d in node.decorator_list)


def stated_signatures(module):
    """(where, stub parameters, module parameters) of every function, method
    and record the stub declares; a property takes no arguments of a caller."""
    for node in ast.parse(stub_of(module).read_text(encoding="utf-8")).body:
        if isinstance(node, ast.FunctionDef):
            yield node.name, parameters(node.args), runtime_parameters(module, node.name)
        elif isinstance(node, ast.ClassDef):
            cls = getattr(module, node.name)
            if is_dataclass(node):
                fields = [
                    (f.target.id, None if f.value is None else ast.unparse(f.value))
                    for f in node.body
                    if isinstance(f, ast.AnnAssign)
                ]
                actual = [(f.name, record_default(f)) for f in dataclasses.fields(cls)]
                yield (
                    node.name,
                    [(n, KINDS.POSITIONAL_OR_KEYWORD, d) for n, d in fields],
                    [(n, KINDS.POSITIONAL_OR_KEYWORD, d) for n, d in actual],
                )
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and not is_property(member):
                    yield f"{node.name}.{member.name}", parameters(member.args), runtime_parameters(cls, member.name)


@pytest.mark.parametrize("name", extension_modules())
def test_stub_signatures_are_the_module_signatures(name):
    module = importlib.import_module(name)
    drifted = {
        where: f"stub {shown(stub)}, module {shown(runtime)}"
        for where, stub, runtime in stated_signatures(module)
        if not same_parameters(stub, runtime)
    }
    assert drifted == {}
