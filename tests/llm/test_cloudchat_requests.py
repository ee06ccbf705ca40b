"""OpenAIClient's chat, generation and model list against a stand-in
OpenAI-compatible server: addresses, headers, bodies and reading replies."""

from __future__ import annotations

import pytest

from model_servers import DEFAULT_MODEL, Reply, openai_chat_reply
from nodrix_platform.llm.cloudchat import LLMResponse, LLMUnavailableError, OpenAIClient, ToolCall
from nodrix_platform.llm.config import LLMConfig

MESSAGES = [{"role": "system", "content": "Be brief."}, {"role": "user", "content": "Cd?", "name": "kept"}]
TOOL = {"type": "function", "function": {"name": "run_simulation", "parameters": {"type": "object"}}}


def client_for(base_url: str, api_key=None, model=DEFAULT_MODEL) -> OpenAIClient:
    return OpenAIClient(LLMConfig(model=model, base_url=base_url, api_key=api_key))


@pytest.mark.parametrize(
    "suffix, chat_path, models_path",
    [
        ("", "/v1/chat/completions", "/v1/models"),
        ("/", "/v1/chat/completions", "/v1/models"),
        ("/v1", "/v1/chat/completions", "/v1/models"),
        ("/v1//", "/v1/chat/completions", "/v1/models"),
        ("/api", "/api/v1/chat/completions", "/api/v1/models"),
    ],
)
def test_routes_follow_the_v1_address_rule(openai_server, suffix, chat_path, models_path):
    openai_server.on("POST", chat_path, Reply(openai_chat_reply("ok")))
    openai_server.on("GET", models_path, Reply({"data": [{"id": DEFAULT_MODEL}]}))
    client = client_for(openai_server.base_url + suffix)
    assert client._endpoint() == openai_server.base_url + chat_path
    assert client.chat(MESSAGES).content == "ok"
    assert client.list_models() == [DEFAULT_MODEL]
    assert [r.path for r in openai_server.requests] == [chat_path, models_path]


@pytest.mark.parametrize("api_key, authorization", [(None, None), ("", None), ("sk-1", "Bearer sk-1")])
def test_the_bearer_header_is_sent_only_with_a_key(openai_server, api_key, authorization):
    client = client_for(openai_server.base_url, api_key)
    client.chat(MESSAGES)
    client.list_models()
    assert [r.headers.get("authorization") for r in openai_server.requests] == [authorization, authorization]
    assert client._headers() == ({} if authorization is None else {"Authorization": authorization})


@pytest.mark.parametrize("tools, sent", [(None, None), ([], None), ([TOOL], [TOOL])])
def test_the_body_holds_model_messages_and_tools_only_when_there_are_any(openai_server, openai_client, tools, sent):
    openai_client.chat(MESSAGES, tools)
    body = openai_server.requests_to("/v1/chat/completions")[0].body
    assert list(body) == ["model", "messages"] + (["tools"] if sent else [])
    assert body["model"] == DEFAULT_MODEL
    assert body["messages"] == MESSAGES
    assert body.get("tools") == sent


def test_tool_calls_are_read_in_both_argument_forms(openai_server, openai_client):
    openai_server.on(
        "POST",
        "/v1/chat/completions",
        Reply(
            {
                "choices": [
                    {
                        "message": {
                            "content": None,
                            "tool_calls": [
                                {"function": {"name": "run_simulation", "arguments": '{"steps": 5}'}},
                                {"function": {"name": "assess", "arguments": {"domain": "aero"}}},
                                {"function": {"name": "broken", "arguments": "{not json"}},
                                {"function": {"name": "listed", "arguments": "[1, 2]"}},
                                {"function": {"arguments": None}},
                                {"function": None},
                                None,
                                {"function": {"name": "pairs", "arguments": 7}},
                            ],
                        }
                    }
                ]
            }
        ),
    )
    reply = openai_client.chat(MESSAGES, [TOOL])
    assert reply == LLMResponse(
        content="",
        tool_calls=[
            ToolCall("run_simulation", {"steps": 5}),
            ToolCall("assess", {"domain": "aero"}),
            ToolCall("broken", {}),
            ToolCall("listed", [1, 2]),
            ToolCall("", {}),
            ToolCall("", {}),
            ToolCall("", {}),
            ToolCall("pairs", {}),
        ],
    )


@pytest.mark.parametrize("arguments", ["[" * 100_000 + "]" * 100_000, '{"a": ' * 100_000 + "1" + "}" * 100_000])
def test_arguments_nested_deeper_than_the_decoder_goes_read_as_empty(openai_server, openai_client, arguments):
    openai_server.answer("", [("deep", arguments)])
    assert openai_client.chat(MESSAGES) == LLMResponse(content="", tool_calls=[ToolCall("deep", {})])


def test_the_stand_in_answer_round_trips_content_and_tool_calls(openai_server, openai_client):
    openai_server.answer("thinking", [("run_simulation", {"steps": 5})])
    assert openai_client.chat(MESSAGES) == LLMResponse("thinking", [ToolCall("run_simulation", {"steps": 5})])


@pytest.mark.parametrize("reply", [{}, {"choices": []}, {"choices": [{}]}, {"choices": "x"}, [1, 2]])
def test_a_reply_without_a_first_message_is_reported_with_the_reply(openai_server, openai_client, reply):
    openai_server.on("POST", "/v1/chat/completions", Reply(reply))
    with pytest.raises(LLMUnavailableError) as caught:
        openai_client.chat(MESSAGES)
    assert str(caught.value) == (f"the LLM endpoint at {openai_server.address} returned no choices[0].message: {reply}")
    assert isinstance(caught.value.__cause__, (KeyError, IndexError, TypeError))


def test_the_reply_shown_is_cut_at_200_characters(openai_server, openai_client):
    reply = {"choices": [], "note": "é" * 300}
    openai_server.on("POST", "/v1/chat/completions", Reply(reply))
    with pytest.raises(LLMUnavailableError) as caught:
        openai_client.chat(MESSAGES)
    assert str(caught.value).endswith("returned no choices[0].message: " + str(reply)[:200])


def test_a_message_that_is_not_an_object_raises_the_host_lookup_error(openai_server, openai_client):
    openai_server.on("POST", "/v1/chat/completions", Reply({"choices": [{"message": ["x"]}]}))
    with pytest.raises(AttributeError):
        openai_client.chat(MESSAGES)


@pytest.mark.parametrize("model", ["", None])
def test_chat_without_a_model_sends_nothing(openai_server, model):
    client = client_for(openai_server.base_url, model=model)
    with pytest.raises(LLMUnavailableError) as caught:
        client.generate("hi")
    assert str(caught.value) == (
        f"no model is set for the endpoint at {openai_server.address}\n   Its model names "
        "are its own, so there is nothing to default to. Set one:\n   NODRIX_MODEL=<a model "
        "this endpoint serves>"
    )
    assert caught.value.__cause__ is None
    assert openai_server.requests == []


def test_generate_is_one_user_message_and_ignores_options(openai_server, openai_client):
    openai_server.answer("hello")
    assert openai_client.generate("Say hi", {"temperature": 0}) == {"response": "hello", "done": True}
    body = openai_server.requests_to("/v1/chat/completions")[0].body
    assert body == {"model": DEFAULT_MODEL, "messages": [{"role": "user", "content": "Say hi"}]}


def test_list_models_keeps_ids_in_order_without_empty_ones(openai_server, openai_client):
    openai_server.on(
        "GET", "/v1/models", Reply({"data": [{"id": "b"}, {"id": ""}, {"object": "model"}, {"id": 7}, {"id": "a"}]})
    )
    assert openai_client.list_models() == ["b", "7", "a"]
    openai_server.on("GET", "/v1/models", Reply({"object": "list"}))
    assert openai_client.list_models() == []


@pytest.mark.parametrize(
    "call, argument, expected",
    [
        (lambda c: c.chat("hi"), "messages", "list"),
        (lambda c: c.chat([], ()), "tools", "list"),
        (lambda c: c.generate(None), "prompt", "str"),
        (lambda c: c.generate("hi", "fast"), "options", "dict"),
    ],
)
def test_arguments_of_the_wrong_kind_are_refused_before_any_request(
    openai_server, openai_client, call, argument, expected
):
    with pytest.raises(TypeError, match=rf"Argument '{argument}' has incorrect type \(expected {expected}"):
        call(openai_client)
    assert openai_server.requests == []
