"""The solver server's tools tied together, as the stubs are to the modules:
each tool's schema states its function's parameters, and every call the
client makes names a tool and sends exactly the arguments its schema lists."""

from __future__ import annotations

import inspect
import types
import typing

import pytest

from nodrix_platform.mcp import mcp_server
from nodrix_platform.mcp.mcp_client import SolverMCPClient

JSON_TYPES = {str: "string", dict: "object", bool: "boolean", int: "integer"}


def json_type(annotation):
    """The schema type an annotation asks for, None for any value; "| None" is an absent argument."""
    if isinstance(annotation, types.UnionType):
        (annotation,) = [part for part in typing.get_args(annotation) if part is not type(None)]
    return JSON_TYPES.get(typing.get_origin(annotation) or annotation)


def client_calls():
    return [name for name, value in vars(SolverMCPClient).items() if inspect.isfunction(value) and name[0] != "_"]


@pytest.mark.parametrize("name", mcp_server.TOOLS)
def test_each_schema_states_its_functions_parameters(name):
    function, description, schema = mcp_server.TOOLS[name]
    parameters = inspect.signature(function).parameters
    hints = typing.get_type_hints(function)
    assert function.__name__ == name
    assert description
    assert schema["type"] == "object"
    # The server calls the function with the arguments as keywords.
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in parameters.values())
    assert list(schema["properties"]) == list(parameters)
    assert schema["required"] == [n for n, p in parameters.items() if p.default is p.empty]
    for parameter, stated in schema["properties"].items():
        if json_type(hints[parameter]) is not None:
            assert stated.get("type") == json_type(hints[parameter]), parameter


def test_the_server_lists_the_tools_with_their_schemas():
    answer = mcp_server.handle_rpc({"jsonrpc": "2.0", "id": 1, "method": "tools/list"})
    listed = {tool["name"]: tool["inputSchema"] for tool in answer["result"]["tools"]}
    assert listed == {name: schema for name, (_, _, schema) in mcp_server.TOOLS.items()}


@pytest.mark.parametrize("call", client_calls())
def test_each_client_call_sends_a_tool_exactly_its_schemas_arguments(call, monkeypatch):
    sent = []
    monkeypatch.setattr(SolverMCPClient, "_call_tool", lambda _self, *args: sent.append(args) or {})
    method = getattr(SolverMCPClient, call)
    parameters = dict(inspect.signature(method).parameters)
    del parameters["self"]
    values = {name: object() for name in parameters}  # one of its own per argument, to see each passed on
    method(SolverMCPClient("http://127.0.0.1:9"), **values)

    ((tool, arguments, _timeout),) = sent
    function, _, schema = mcp_server.TOOLS[tool]
    assert tool == call
    assert arguments.keys() == schema["properties"].keys()
    assert all(arguments[name] is value for name, value in values.items())
    # The client's defaults are the server's, so leaving one out means the same.
    server = inspect.signature(function).parameters
    assert {n: p.default for n, p in parameters.items()} == {n: p.default for n, p in server.items()}
