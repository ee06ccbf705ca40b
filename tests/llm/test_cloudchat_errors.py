"""OpenAIClient's failures: every request failure becomes LLMUnavailableError
with the failure as its cause, and no message or repr ever shows the key."""

from __future__ import annotations

import json

import httpx
import pytest

from model_servers import Reply, free_port, openai_chat_reply, trickled
from nodrix_platform.llm import cloudchat
from nodrix_platform.llm.cloudchat import LLMUnavailableError, OpenAIClient
from nodrix_platform.llm.config import LLMConfig

KEY = "sk-live-0123456789"
ASK = [
    pytest.param(lambda c: c.chat([{"role": "user", "content": "hi"}]), id="chat"),
    pytest.param(lambda c: c.list_models(), id="list_models"),
]


def client_for(base_url: str, api_key=None) -> OpenAIClient:
    return OpenAIClient(LLMConfig(model="m", base_url=base_url, api_key=api_key))


def fail_all_routes(server, reply: Reply) -> None:
    server.on("POST", "/v1/chat/completions", reply)
    server.on("GET", "/v1/models", reply)


@pytest.mark.parametrize("ask", ASK)
def test_a_refused_connection_names_the_address_setting(ask):
    address = f"127.0.0.1:{free_port()}"
    with pytest.raises(LLMUnavailableError) as caught:
        ask(client_for("http://" + address))
    assert str(caught.value) == (
        f"could not reach the LLM endpoint at {address}\n   Check the server is running and "
        "this machine can reach it, or set\n   NODRIX_LLM_URL to the right address."
    )
    assert isinstance(caught.value.__cause__, httpx.ConnectError)


def test_chat_waits_at_most_the_bound_read_at_each_request(openai_server, monkeypatch):
    fail_all_routes(openai_server, Reply({}, delay=5))
    monkeypatch.setattr(cloudchat, "_REQUEST_TIMEOUT_S", 0.2)
    with pytest.raises(LLMUnavailableError) as caught:
        client_for(openai_server.base_url).chat([])
    assert str(caught.value) == f"the LLM endpoint at {openai_server.address} did not answer in time"
    assert isinstance(caught.value.__cause__, httpx.TimeoutException)


@pytest.mark.parametrize("ask", ASK)
def test_a_trickled_answer_is_cut_at_the_time_out_of_the_whole_call(openai_server, in_time, ask):
    fail_all_routes(openai_server, trickled(openai_chat_reply("a reply that takes seconds a byte at a time")))
    with pytest.raises(LLMUnavailableError) as caught:
        ask(client_for(openai_server.base_url))
    assert in_time()
    assert str(caught.value) == f"the LLM endpoint at {openai_server.address} did not answer in time"
    assert isinstance(caught.value.__cause__, httpx.TimeoutException)


def test_the_model_list_waits_at_most_its_own_bound(openai_server, monkeypatch):
    fail_all_routes(openai_server, Reply({}, delay=5))
    monkeypatch.setattr(cloudchat, "_MODELS_TIMEOUT_S", 0.2)
    with pytest.raises(LLMUnavailableError, match=r"did not answer in time$"):
        client_for(openai_server.base_url).list_models()


@pytest.mark.parametrize(
    "status, api_key, message",
    [
        (401, "k", "refused the API key (HTTP 401): nope"),
        (403, "k", "refused the API key (HTTP 403): nope"),
        (401, None, "wants a credential (HTTP 401): nope\n   Set NODRIX_LLM_API_KEY to the key this endpoint expects."),
        (403, "", "wants a credential (HTTP 403): nope\n   Set NODRIX_LLM_API_KEY to the key this endpoint expects."),
        (500, "k", "answered HTTP 500: nope"),
        (404, None, "answered HTTP 404: nope"),
    ],
)
@pytest.mark.parametrize("ask", ASK)
def test_an_error_status_is_explained_by_status_and_key(openai_server, ask, status, api_key, message):
    fail_all_routes(openai_server, Reply(raw=b"nope", status=status))
    with pytest.raises(LLMUnavailableError) as caught:
        ask(client_for(openai_server.base_url, api_key))
    assert str(caught.value) == f"the LLM endpoint at {openai_server.address} {message}"
    assert isinstance(caught.value.__cause__, httpx.HTTPStatusError)


def test_an_error_body_is_shown_cut_at_200_characters(openai_server):
    fail_all_routes(openai_server, Reply(raw=("ü" * 150 + "x" * 150).encode(), status=500))
    with pytest.raises(LLMUnavailableError) as caught:
        client_for(openai_server.base_url).chat([])
    assert str(caught.value).endswith("answered HTTP 500: " + "ü" * 150 + "x" * 50)


@pytest.mark.parametrize("ask", ASK)
def test_a_reply_that_is_not_json_is_a_failed_request(openai_server, ask):
    fail_all_routes(openai_server, Reply(raw=b"<html>sign in</html>"))
    with pytest.raises(LLMUnavailableError) as caught:
        ask(client_for(openai_server.base_url))
    assert str(caught.value).startswith(f"LLM request failed at {openai_server.address}: Expecting value")
    assert isinstance(caught.value.__cause__, ValueError)


def test_an_echoed_key_is_redacted_from_every_message(openai_server):
    client = client_for(openai_server.base_url, KEY)
    fail_all_routes(openai_server, Reply({"error": f"invalid key {KEY}; key {KEY} revoked"}, status=401))
    with pytest.raises(LLMUnavailableError) as caught:
        client.chat([])
    assert KEY not in str(caught.value)
    assert "invalid key [redacted]; key [redacted] revoked" in str(caught.value)

    openai_server.on("POST", "/v1/chat/completions", Reply({"echo": {"authorization": "Bearer " + KEY}}))
    with pytest.raises(LLMUnavailableError) as caught:
        client.chat([])
    assert KEY not in str(caught.value)
    assert "Bearer [redacted]" in str(caught.value)


def shown_texts(error: BaseException) -> list[str]:
    """The text and repr of an error and of every error chained to it."""
    texts = []
    while error is not None:
        texts += [str(error), repr(error)]
        error = error.__cause__ or error.__context__
    return texts


@pytest.mark.parametrize(
    "stray, flaw",
    [
        ("\r", "holds a line end"),
        ("\n", "holds a line end"),
        ("\r\n", "holds a line end"),
        ("\x00", "holds a control character"),
        ("é", "holds a character outside ASCII"),
        (" ", "ends with a space"),
    ],
)
@pytest.mark.parametrize("ask", ASK)
def test_a_key_no_header_can_carry_is_refused_without_showing_it(openai_server, ask, stray, flaw):
    with pytest.raises(LLMUnavailableError) as caught:
        ask(client_for(openai_server.base_url, KEY + stray))
    assert str(caught.value) == (
        f"LLM request failed at {openai_server.address}: the API key {flaw}, which an HTTP "
        "header cannot carry\n   Set NODRIX_LLM_API_KEY to the key alone."
    )
    assert not any(KEY in text for text in shown_texts(caught.value))
    assert openai_server.requests == []


ODD_KEY = 'sk-live/01\\23"45'


@pytest.mark.parametrize(
    "reply",
    [
        pytest.param(Reply({"error": f"invalid key {ODD_KEY}"}, status=401), id="json"),
        pytest.param(
            Reply(raw=json.dumps({"error": ODD_KEY}).replace("/", "\\/").encode(), status=401),
            id="json-escaped-slashes",
        ),
        pytest.param(Reply({"echo": f"Bearer {ODD_KEY}"}), id="reply-rendered"),
    ],
)
def test_an_echoed_key_is_redacted_in_whatever_form_it_is_spelled(openai_server, reply):
    openai_server.on("POST", "/v1/chat/completions", reply)
    with pytest.raises(LLMUnavailableError) as caught:
        client_for(openai_server.base_url, ODD_KEY).chat([])
    assert "sk-live" not in str(caught.value)
    assert "[redacted]" in str(caught.value)


def test_the_client_repr_does_not_show_the_key():
    assert KEY not in repr(client_for("http://h:1", KEY))


@pytest.mark.parametrize(
    "failure, message",
    [
        (httpx.ConnectTimeout("slow"), "the LLM endpoint at h:1 did not answer in time"),
        (
            httpx.HTTPStatusError("bad", request=httpx.Request("GET", "http://h:1"), response=None),
            "the LLM endpoint at h:1 answered HTTP unknown: ",
        ),
        (RuntimeError("odd"), "LLM request failed at h:1: odd"),
    ],
)
def test_the_translation_routine_returns_the_error_for_each_kind(failure, message):
    error = client_for("http://h:1/", "k")._unavailable(failure)
    assert type(error) is LLMUnavailableError
    assert str(error) == message


def test_the_translation_routine_takes_only_an_exception():
    with pytest.raises(TypeError, match="Argument 'exc' has incorrect type"):
        client_for("http://h:1")._unavailable("boom")
