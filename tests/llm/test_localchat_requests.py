"""OllamaClient's chat, generation and model list against a stand-in Ollama
server: what goes on the wire and what comes back."""

from __future__ import annotations

from types import SimpleNamespace

import pytest

from model_servers import Reply
from nodrix_platform.llm.localchat import LLMResponse, ToolCall

MESSAGES = [{"role": "system", "content": "Be brief."}, {"role": "user", "content": "Cd?"}]
TOOL = {
    "type": "function",
    "function": {"name": "run_simulation", "description": "Run.", "parameters": {"type": "object", "properties": {}}},
}


def test_chat_sends_model_messages_tools_and_keep_alive(ollama_server, ollama_client):
    ollama_server.answer("0.28")
    reply = ollama_client.chat(MESSAGES, [TOOL])
    assert reply == LLMResponse(content="0.28", tool_calls=[])
    sent = ollama_server.requests_to("/api/chat")[0].body
    assert sent["model"] == "demo:latest"
    assert sent["messages"] == MESSAGES
    assert sent["stream"] is False
    assert sent["tools"][0]["function"]["name"] == "run_simulation"
    assert sent["keep_alive"] == "0"


def test_chat_reads_tool_calls_in_order_as_plain_mappings(ollama_server, ollama_client):
    ollama_server.answer("", [("run_simulation", {"steps": 5, "test": "wltp"}), ("assess", {})])
    reply = ollama_client.chat(MESSAGES, [TOOL])
    assert reply.tool_calls == [ToolCall("run_simulation", {"steps": 5, "test": "wltp"}), ToolCall("assess", {})]
    assert all(type(call.arguments) is dict for call in reply.tool_calls)


@pytest.mark.parametrize("content", [None, ""])
def test_a_reply_without_text_gives_empty_content(ollama_server, ollama_client, content):
    ollama_server.answer(content)
    assert ollama_client.chat(MESSAGES) == LLMResponse(content="", tool_calls=[])


@pytest.mark.parametrize("tools", [None, []])
def test_no_tools_or_an_empty_list_passes_none_to_the_library(ollama_client, monkeypatch, tools):
    seen = {}
    library_chat = ollama_client._client.chat

    def spy(**kwargs):
        seen.update(kwargs)
        return library_chat(**kwargs)

    monkeypatch.setattr(ollama_client._client, "chat", spy)
    ollama_client.chat(MESSAGES, tools)
    assert seen["tools"] is None


@pytest.mark.parametrize("setting, sent", [(None, "0"), ("", ""), ("5m", "5m")])
def test_keep_alive_comes_from_the_environment_when_the_client_is_built(ollama_server, monkeypatch, setting, sent):
    from nodrix_platform.llm.config import LLMConfig
    from nodrix_platform.llm.localchat import OllamaClient

    if setting is not None:
        monkeypatch.setenv("NODRIX_OLLAMA_KEEP_ALIVE", setting)
    client = OllamaClient(LLMConfig(model="demo:latest", base_url=ollama_server.base_url))
    monkeypatch.setenv("NODRIX_OLLAMA_KEEP_ALIVE", "read-again")
    client.chat(MESSAGES)
    client.generate("hi")
    assert [r.body.get("keep_alive") for r in ollama_server.requests] == [sent, sent]


@pytest.mark.parametrize("key", ["sk-hosted-0123", "sk-hosted-0123\r\n"])
@pytest.mark.usefixtures("pauses")
def test_no_request_carries_a_credential_whatever_the_environment_holds(ollama_server, monkeypatch, key):
    from nodrix_platform.llm.config import LLMConfig
    from nodrix_platform.llm.localchat import OllamaClient

    monkeypatch.setenv("OLLAMA_API_KEY", key)
    client = OllamaClient(LLMConfig(model="demo:latest", base_url=ollama_server.base_url))
    client.chat(MESSAGES)
    client.generate("hi")
    client.list_models()
    client.health_check()
    assert len(ollama_server.requests) == 6
    assert [r.headers.get("authorization") for r in ollama_server.requests] == [None] * 6


@pytest.mark.parametrize("options", [None, {}])
def test_generate_sends_an_empty_options_mapping_and_returns_every_field(ollama_server, ollama_client, options):
    reply = ollama_client.generate("Say hi", options)
    sent = ollama_server.requests_to("/api/generate")[0].body
    assert sent["prompt"] == "Say hi"
    assert sent["options"] == {}
    assert sent["model"] == "demo:latest"
    assert type(reply) is dict
    assert reply["response"] == "ok"
    assert reply["done"] is True
    assert reply["done_reason"] == "stop"
    assert reply["eval_count"] == 1


def test_generate_forwards_options(ollama_server, ollama_client):
    ollama_client.generate("hi", {"num_predict": 1, "temperature": 0})
    assert ollama_server.requests_to("/api/generate")[0].body["options"] == {"num_predict": 1, "temperature": 0}


def test_list_models_keeps_the_server_order_without_empty_names(ollama_server, ollama_client):
    ollama_server.on(
        "GET", "/api/tags", Reply({"models": [{"model": "b:7b"}, {"model": ""}, {"name": "x"}, {"model": "a:latest"}]})
    )
    assert ollama_client.list_models() == ["b:7b", "a:latest"]


def test_list_models_reads_the_model_list_as_it_stood(ollama_client):
    class Entry:
        def __init__(self, name):
            self.name = name

        @property
        def model(self):
            models.clear()
            return self.name

    models = [Entry("b:7b"), Entry("a:latest")]
    ollama_client._client = SimpleNamespace(list=lambda: SimpleNamespace(models=models))
    assert ollama_client.list_models() == ["b:7b", "a:latest"]


@pytest.mark.parametrize(
    "call, argument, expected",
    [
        (lambda c: c.chat(({"role": "user", "content": "hi"},)), "messages", "list"),
        (lambda c: c.chat([], tools={}), "tools", "list"),
        (lambda c: c.generate(b"hi"), "prompt", "str"),
        (lambda c: c.generate("hi", options=[("num_predict", 1)]), "options", "dict"),
    ],
)
def test_arguments_of_the_wrong_kind_are_refused_before_any_request(
    ollama_server, ollama_client, call, argument, expected
):
    with pytest.raises(TypeError, match=rf"Argument '{argument}' has incorrect type \(expected {expected}"):
        call(ollama_client)
    assert ollama_server.requests == []
