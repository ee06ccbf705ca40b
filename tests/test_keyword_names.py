"""Keyword names that no parameter takes: every callable the compiled modules
expose, and every function they make while a call runs, answers them with the
host's own TypeError, names that no UTF-8 text can hold (a lone surrogate,
which a model's JSON "\\udc80" escape decodes to) included, and goes on taking
the keywords it knows."""

from __future__ import annotations

import contextlib
import gc
import importlib
import json
import os
import subprocess
import sys
import types
import weakref
from collections.abc import Iterator
from pathlib import Path
from typing import Any

import pytest

from compiled_modules import extension_modules
from nodrix_platform.core import certification, designhub, hostprefs, imagewell, kpijudge, releases
from nodrix_platform.core.agent import AgentContext
from nodrix_platform.llm import cloudchat, localchat
from nodrix_platform.llm.config import LLMConfig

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


def _is_compiled_function(value: Any) -> bool:
    """A function pybind11 made: its self is pybind11's function record."""
    return isinstance(value, types.BuiltinFunctionType) and type(value.__self__).__name__.startswith(
        "pybind11_detail_function_record"
    )


def _hold_alive(held: dict[int, Any]) -> None:
    """Adds every function pybind11 made that is alive in the process now to
    `held`, which keeps it alive for the sweep."""
    for value in gc.get_objects():
        if _is_compiled_function(value):
            held.setdefault(id(value), value)


def _made_while_calls_run(held: dict[int, Any]) -> None:
    """Runs the calls that make functions for the host while they run, and
    holds those functions from inside each call: the default that writes a
    release's facts as JSON, the pull reader's thread target (on a terminal and
    on a pipe), and what the model client hands its bounded sender."""

    class HoldsWhenShown:
        def __str__(self) -> str:
            _hold_alive(held)
            return "shown"

    with contextlib.suppress(Exception):
        certification._ask(object(), {"x": HoldsWhenShown()}, "text")

    for have_pty in (True, False):
        imagewell._HAVE_PTY = have_pty
        imagewell._pull_once(
            [sys.executable, "-c", "print('line')"],
            timeout=60,
            on_progress=None,
            echo=False,
            on_layers=lambda *_: _hold_alive(held),
        )

    def send_within(_timeout: float, _send: Any) -> Any:
        _hold_alive(held)
        raise ConnectionError("no server here")

    cloudchat._send_within = send_within
    client = cloudchat.OpenAIClient(LLMConfig(provider="openai", model="m", base_url="http://127.0.0.1:9"))
    for call in (client.list_models, lambda: client.chat([{"role": "user", "content": "hi"}])):
        with contextlib.suppress(Exception):
            call()


def _pybind11_classes() -> Iterator[type]:
    for name in extension_modules():
        for value in vars(importlib.import_module(name)).values():
            if isinstance(value, type) and value.__module__ == name and type(value).__name__ == "pybind11_type":
                yield value


def _type_cache_callback(cls: type) -> Any:
    """The callback pybind11 gives the weak reference of its type cache entry
    for a host subclass of `cls`: a function it makes for itself. A new
    instance's memory is laid out from that entry, so making one makes it."""
    subclass = type(f"Host{cls.__name__}", (cls,), {})
    subclass.__new__(subclass)
    return next(ref.__callback__ for ref in weakref.getweakrefs(subclass) if ref.__callback__ is not None)


def _alive_functions() -> list[Any]:
    """Every function pybind11 made that was alive at some point of the
    child's run, found by the collector rather than by attribute."""
    held: dict[int, Any] = {}
    _made_while_calls_run(held)
    for cls in _pybind11_classes():
        callback = _type_cache_callback(cls)
        held.setdefault(id(callback), callback)
    _hold_alive(held)
    return list(held.values())


def _sweep() -> None:
    """The child: calls each callable with a keyword no UTF-8 text can hold and
    prints what did not answer with a TypeError, the names of the functions
    found alive, then that it is still alive."""
    messages, answered_otherwise = {}, {}
    alive = _alive_functions()
    found = [(f"alive {function.__name__} at {id(function):#x}", function) for function in alive]
    for label, value in [*_callables(), *found]:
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
    print(
        json.dumps(
            {
                "messages": messages,
                "answered_otherwise": answered_otherwise,
                "alive_names": [function.__name__ for function in alive],
            }
        )
    )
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
    # The collector found the functions made while calls ran, and each has a name.
    alive_names = outcome["alive_names"]
    assert "" not in alive_names
    made_at_run_time = {
        "port_default",
        "text_form_of",
        "read_terminal",
        "read_pipe",
        "post_chat",
        "get_models",
        "drop_type_cache_entry",
    }
    assert made_at_run_time <= set(alive_names)


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: releases.read_release("p", "1", nope=1), "read_release() got an unexpected keyword argument 'nope'"),
        (lambda: releases.read_release(nope=1), "read_release() got an unexpected keyword argument 'nope'"),
        (lambda: imagewell._LayerProgress(nope=1), "__init__() got an unexpected keyword argument 'nope'"),
        # Host classes' constructors are named as the host names them.
        (lambda: designhub.DesignHub(nope=1), "__init__() got an unexpected keyword argument 'nope'"),
        (lambda: cloudchat.OpenAIClient(nope=1), "__init__() got an unexpected keyword argument 'nope'"),
        (lambda: localchat.OllamaClient(nope=1), "__init__() got an unexpected keyword argument 'nope'"),
        # A settings field's default, made for pydantic, is named for its field.
        (
            lambda: hostprefs.HostPrefs.model_fields["port"].default_factory(nope=1),
            "port_default() got an unexpected keyword argument 'nope'",
        ),
        (lambda: kpijudge.GatesMixin.name.fget(nope=1), "name() got an unexpected keyword argument 'nope'"),
        # pybind11's own callback for a host subclass of one of its classes.
        (
            lambda: _type_cache_callback(imagewell._LayerProgress)(nope=1),
            "drop_type_cache_entry() got an unexpected keyword argument 'nope'",
        ),
        # The functions that bind their own arguments word it alike.
        (lambda: kpijudge._make_gate(nope=1), "_make_gate() got an unexpected keyword argument 'nope'"),
    ],
)
def test_an_unknown_keyword_is_worded_as_the_host_words_it(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert str(raised.value) == message


@pytest.mark.parametrize("cls", [designhub.DesignHub, cloudchat.OpenAIClient, localchat.OllamaClient])
def test_a_host_class_constructor_shows_its_own_name_in_its_signature(cls):
    assert cls.__init__.__doc__.startswith("__init__(self")
    assert "initialise" not in cls.__init__.__doc__


class Flavoured:
    def __init_subclass__(cls, flavour: str = "plain", **keywords: Any) -> None:
        super().__init_subclass__(**keywords)
        cls.flavour = flavour


def test_a_subclass_of_a_compiled_class_hands_its_class_keywords_up_the_chain():
    class Progress(Flavoured, imagewell._LayerProgress, flavour="tart"):
        pass

    assert Progress.flavour == "tart"
    assert Progress(layer_count=2, total_bytes=10.0, layer_ids=frozenset())._plan_layers == 2
    with pytest.raises(TypeError, match=r"__init_subclass__\(\) takes no keyword arguments"):
        type("Sour", (imagewell._LayerProgress,), {}, flavour="sour")


def test_known_keywords_and_open_keywords_still_reach_the_function():
    assert releases._sanitise_version(version="1.0/x") == releases._sanitise_version("1.0/x")
    assert imagewell._strip_ansi(text="\x1b[1mbold\x1b[0m") == "bold"
    # A parameter given both by position and by keyword is still pybind11's
    # to refuse.
    with pytest.raises(TypeError, match="incompatible function arguments"):
        imagewell._strip_ansi("a", text="b")


if __name__ == "__main__":
    _sweep()
