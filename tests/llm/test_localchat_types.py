"""The types both clients share: one error kind, one reply record, one
tool-call record and one interface, whichever client is used."""

from __future__ import annotations

import dataclasses

import pytest

from nodrix_platform.llm import cloudchat, localchat
from nodrix_platform.llm.config import LLMConfig


def test_cloudchat_returns_and_raises_the_very_types_of_localchat():
    for name in ("LLMResponse", "ToolCall", "LLMUnavailableError"):
        assert getattr(cloudchat, name) is getattr(localchat, name)
    assert cloudchat.__all__ == ["OpenAIClient"]
    assert issubclass(localchat.LLMUnavailableError, RuntimeError)
    assert issubclass(localchat.OllamaClient, localchat.LLMClient)
    assert issubclass(cloudchat.OpenAIClient, localchat.LLMClient)


def test_records_hold_their_fields_in_order_and_by_name():
    call = localchat.ToolCall(name="run_simulation", arguments={"steps": 10})
    reply = localchat.LLMResponse(content="", tool_calls=[call])
    assert [f.name for f in dataclasses.fields(localchat.ToolCall)] == ["name", "arguments"]
    assert [f.name for f in dataclasses.fields(localchat.LLMResponse)] == ["content", "tool_calls"]
    assert reply == localchat.LLMResponse("", [localchat.ToolCall("run_simulation", {"steps": 10})])
    with pytest.raises(TypeError):
        localchat.ToolCall(name="x")


@pytest.mark.parametrize("client_class", [localchat.OllamaClient, cloudchat.OpenAIClient])
@pytest.mark.parametrize(
    "base_url, host",
    [
        ("http://127.0.0.1:11434", "127.0.0.1:11434"),
        ("https://gpu-box:8443/serve", "gpu-box:8443/serve"),
        ("gpu-box:11434", "gpu-box:11434"),
        ("http://a/https://b", "a/b"),
    ],
)
def test_host_is_the_address_without_its_scheme(client_class, base_url, host):
    assert client_class(LLMConfig(model="m", base_url=base_url)).host == host


def test_host_code_can_build_its_own_client_on_the_interface():
    class Scripted(localchat.LLMClient):
        base_url = "http://scripted:1"

        def chat(self, messages, tools=None):  # noqa: ARG002 - the model client's signature
            return localchat.LLMResponse(content="fine", tool_calls=[])

    client = Scripted()
    assert client.host == "scripted:1"
    assert client.chat([]).content == "fine"
    with pytest.raises(NotImplementedError, match=r"Scripted does not offer list_models\(\)"):
        client.list_models()


def test_the_clients_read_only_model_base_url_and_api_key_of_any_object():
    class Settings:
        model, base_url, api_key = "m", "http://h:1/", "k"

    assert cloudchat.OpenAIClient(Settings()).base_url == "http://h:1"
    assert localchat.OllamaClient(Settings()).base_url == "http://h:1/"
