"""Keyword names that no parameter takes: every callable the compiled modules
expose answers them with the host's own TypeError, names that no UTF-8 text can
hold (a lone surrogate, which a model's JSON "\\udc80" escape decodes to)
included, and goes on taking the keywords it knows."""

from __future__ import annotations

import importlib
import json
import os
import subprocess
import sys
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import pytest

from compiled_modules import extension_modules
from nodrix_platform.core import imagewell, kpijudge, releases
from nodrix_platform.core.agent import AgentContext

UNENCODABLE = "x\udc80"


def _members(label: str, value: Any) -> Iterator[tuple[str, Any]]:
    """A class member as callers reach it: the function behind a static or
    class method, a property's accessors."""
    if isinstance(value, (staticmethod, classmethod)):
        yield label, value.__func__
    elif isinstance(value, property):
        for accessor in ("fget", "fset", "fdel"):
            if getattr(value, accessor) is not None:
                yield f"{label}.{accessor}", getattr(value, accessor)
    elif callable(value) and not isinstance(value, type):
        yield label, value


def _callables() -> Iterator[tuple[str, Any]]:
    """Every function of every compiled module (private ones included), every
    class and record type a module defines with its methods and properties, and
    the callable of every entry of the agent tools' maps."""
    for name in extension_modules():
        module = importlib.import_module(name)
        for attribute, value in vars(module).items():
            label = f"{name}.{attribute}"
            if isinstance(value, type):
                if value.__module__ != name:
                    continue
                yield label, value
                for member, item in vars(value).items():
                    yield from _members(f"{label}.{member}", item)
            elif callable(value) and getattr(value, "__module__", None) == name:
                yield label, value
    from nodrix_platform.agent_tools import aero, dynamics

    ctx = AgentContext(platform=object(), vname="V")
    maps = {"aero": aero.register(ctx, [{"alias": "rans", "name": "RANS"}]), "dynamics": dynamics.register(ctx)}
    for map_name, tools in maps.items():
        for tool, entry in tools.items():
            yield f"{map_name} tool {tool}", entry["fn"]


def _is_settings_model(value: Any) -> bool:
    # A pydantic model takes its fields as keywords and, as pydantic models
    # do, passes over names that are none of them.
    from pydantic import BaseModel

    return isinstance(value, type) and issubclass(value, BaseModel)


def _sweep() -> None:
    """The child: calls each callable with a keyword no UTF-8 text can hold and
    prints what did not answer with a TypeError, then that it is still alive."""
    messages, answered_otherwise = {}, {}
    for label, value in _callables():
        if _is_settings_model(value):
            continue
        try:
            value(**{UNENCODABLE: 1})
        except TypeError as error:
            messages[label] = str(error)
        except BaseException as error:  # noqa: BLE001  any other answer is what the sweep looks for
            answered_otherwise[label] = type(error).__name__
        else:
            answered_otherwise[label] = "returned"
    print(json.dumps({"messages": messages, "answered_otherwise": answered_otherwise}))
    print("alive")


def test_every_callable_refuses_an_unencodable_keyword_name(tmp_path):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(Path(__file__).parent), os.environ.get("PYTHONPATH", "")]))
    env["NODRIX_ROOT"] = str(tmp_path)
    child = subprocess.run(
        [sys.executable, __file__], capture_output=True, text=True, env=env, cwd=tmp_path, timeout=300, check=False
    )

    assert child.returncode == 0, child.stderr
    report, alive = child.stdout.splitlines()[-2:]
    assert alive == "alive"
    outcome = json.loads(report)
    assert outcome["answered_otherwise"] == {}
    messages = outcome["messages"]
    # The sweep reached the modules' functions, methods and tools, not a handful.
    assert len(messages) > 250
    assert "aero tool run_simulation" in messages
    assert messages["nodrix_platform.core.releases.read_release"] == (
        f"read_release() got an unexpected keyword argument '{UNENCODABLE}'"
    )


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: releases.read_release("p", "1", nope=1), "read_release() got an unexpected keyword argument 'nope'"),
        (lambda: releases.read_release(nope=1), "read_release() got an unexpected keyword argument 'nope'"),
        (lambda: imagewell._LayerProgress(nope=1), "__init__() got an unexpected keyword argument 'nope'"),
        (lambda: kpijudge.GatesMixin.name.fget(nope=1), "name() got an unexpected keyword argument 'nope'"),
        # The functions that bind their own arguments word it alike.
        (lambda: kpijudge._make_gate(nope=1), "_make_gate() got an unexpected keyword argument 'nope'"),
    ],
)
def test_an_unknown_keyword_is_worded_as_the_host_words_it(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


def test_known_keywords_and_open_keywords_still_reach_the_function():
    assert releases._sanitise_version(version="1.0/x") == releases._sanitise_version("1.0/x")
    assert imagewell._strip_ansi(text="\x1b[1mbold\x1b[0m") == "bold"
    # A parameter given both by position and by keyword is still pybind11's
    # to refuse.
    with pytest.raises(TypeError, match="incompatible function arguments"):
        imagewell._strip_ansi("a", text="b")


if __name__ == "__main__":
    _sweep()
