"""OpenAIClient's health check: the model list, the exact model among it, and
one minimal chat that must answer with text."""

from __future__ import annotations

from contextlib import nullcontext

import pytest

from container_kinds import each_kind, holding
from model_servers import Reply
from mutating import ClearsOnStr, clearing
from nodrix_platform.llm.cloudchat import LLMUnavailableError, OpenAIClient
from nodrix_platform.llm.config import LLMConfig


def client_for(server, model) -> OpenAIClient:
    return OpenAIClient(LLMConfig(model=model, base_url=server.base_url, api_key=None))


@pytest.mark.parametrize("model, listed", [("alpha:7b", ["beta", "alpha:7b"]), ("anything", [])])
def test_a_served_model_and_a_text_answer_pass(openai_server, model, listed):
    openai_server.list_models(*listed)
    client_for(openai_server, model).health_check()
    assert [r.path for r in openai_server.requests] == ["/v1/models", "/v1/chat/completions"]
    assert openai_server.requests[1].body["messages"] == [{"role": "user", "content": "hi"}]


@pytest.mark.parametrize("model", ["alpha", "alpha:latest", ""])
def test_a_model_is_served_only_by_its_exact_name(openai_server, model):
    openai_server.list_models("alpha:7b", "beta")
    with pytest.raises(LLMUnavailableError) as caught:
        client_for(openai_server, model).health_check()
    assert str(caught.value) == (
        f"model '{model}' is not served by {openai_server.address}\n   Available: "
        "alpha:7b, beta\n   Set NODRIX_MODEL to one of those."
    )
    assert caught.value.__cause__ is None
    assert openai_server.requests_to("/v1/chat/completions") == []


def test_the_model_list_is_read_as_it_stood_when_a_name_empties_it(openai_server):
    client = client_for(openai_server, "demo:latest")
    listed = [ClearsOnStr("beta:1b"), ClearsOnStr("gamma:2b")]
    client.list_models = lambda: clearing(listed, *listed)
    with pytest.raises(LLMUnavailableError) as caught:
        client.health_check()
    assert "\n   Available: beta:1b, gamma:2b\n" in str(caught.value)


def test_an_empty_model_with_an_empty_list_fails_at_the_chat(openai_server):
    openai_server.list_models()
    with pytest.raises(LLMUnavailableError, match=r"^no model is set for the endpoint at "):
        client_for(openai_server, "").health_check()


@pytest.mark.parametrize("content", ["", None])
def test_an_answer_without_text_fails(openai_server, content):
    openai_server.answer(content)
    with pytest.raises(LLMUnavailableError) as caught:
        client_for(openai_server, "demo:latest").health_check()
    assert str(caught.value) == f"{openai_server.address} answered but returned no content"


def test_request_failures_arrive_translated(openai_server):
    openai_server.on("GET", "/v1/models", Reply(raw=b"down", status=503))
    with pytest.raises(LLMUnavailableError, match=r"answered HTTP 503: down$"):
        client_for(openai_server, "demo:latest").health_check()


@each_kind
def test_the_model_list_is_asked_as_the_hosts_in(openai_server, kind, present):
    client = client_for(openai_server, "demo:latest")
    listed = holding(kind, "demo:latest", present, others=("beta:1b",))
    client.list_models = lambda: listed
    served = "demo:latest" in listed
    refused = pytest.raises(
        LLMUnavailableError, match=r"^model 'demo:latest' is not served by .*\n   Available: beta:1b\n"
    )
    with nullcontext() if served else refused:
        client.health_check()
    assert len(openai_server.requests_to("/v1/chat/completions")) == served


@pytest.mark.parametrize(
    "listed, served",
    [(("beta:1b", "demo:latest"), True), (("beta:1b",), False), ((), True)],
    ids=["served", "not served", "nothing listed"],
)
def test_a_model_list_given_once_is_asked_and_listed_from_the_same_names(openai_server, listed, served):
    client = client_for(openai_server, "demo:latest")
    client.list_models = lambda: (name for name in listed)
    refused = pytest.raises(
        LLMUnavailableError, match=r"^model 'demo:latest' is not served by .*\n   Available: beta:1b\n"
    )
    with nullcontext() if served else refused:
        client.health_check()
    assert len(openai_server.requests_to("/v1/chat/completions")) == served
