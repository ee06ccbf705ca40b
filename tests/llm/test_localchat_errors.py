"""OllamaClient's failures: every request failure it recognises becomes
LLMUnavailableError with the failure as its cause; anything else passes."""

from __future__ import annotations

import json

import httpx
import ollama
import pytest

from model_servers import Reply, free_port, generate_reply, trickled
from nodrix_platform.llm.config import LLMConfig
from nodrix_platform.llm.localchat import LLMUnavailableError, OllamaClient, _unavailable_from

DOWNLOAD_HINT = "\n   Make sure Ollama is running: https://ollama.com/download"
ASK = [
    pytest.param(lambda c: c.chat([{"role": "user", "content": "hi"}]), id="chat"),
    pytest.param(lambda c: c.generate("hi"), id="generate"),
]


@pytest.mark.parametrize("ask", ASK)
def test_a_refused_connection_says_the_server_cannot_be_reached(ask):
    address = f"127.0.0.1:{free_port()}"
    client = OllamaClient(LLMConfig(model="m", base_url="http://" + address))
    with pytest.raises(LLMUnavailableError) as caught:
        ask(client)
    assert str(caught.value) == "Could not reach Ollama at " + address + DOWNLOAD_HINT
    assert isinstance(caught.value.__cause__, ConnectionError)


@pytest.mark.parametrize("ask", ASK)
def test_a_server_that_does_not_answer_in_time_times_out(ollama_server, ask):
    for path in ("/api/chat", "/api/generate"):
        ollama_server.on("POST", path, Reply({}, delay=5))
    client = OllamaClient(LLMConfig(model="m", base_url=ollama_server.base_url))
    client._client = ollama.Client(host=ollama_server.base_url, timeout=0.2)
    with pytest.raises(LLMUnavailableError) as caught:
        ask(client)
    assert str(caught.value) == (
        f"Ollama request timed out at {ollama_server.address}\n   The model may still be "
        "loading, or the host is busy. Wait a moment and retry."
    )
    assert isinstance(caught.value.__cause__, httpx.TimeoutException)


@pytest.mark.parametrize(
    "ask, raised",
    [
        *(pytest.param(*ask.values, LLMUnavailableError, id=ask.id) for ask in ASK),
        pytest.param(lambda c: c.list_models(), httpx.TimeoutException, id="list_models"),
    ],
)
def test_a_trickled_answer_is_cut_at_the_time_out_of_the_whole_call(ollama_server, in_time, ask, raised):
    for method, path in (("POST", "/api/chat"), ("POST", "/api/generate"), ("GET", "/api/tags")):
        ollama_server.on(method, path, trickled(generate_reply("a reply that takes seconds a byte at a time")))
    client = OllamaClient(LLMConfig(model="m", base_url=ollama_server.base_url))
    with pytest.raises(raised) as caught:
        ask(client)
    assert in_time()
    if raised is LLMUnavailableError:
        assert str(caught.value).startswith(f"Ollama request timed out at {ollama_server.address}\n")
        assert isinstance(caught.value.__cause__, httpx.TimeoutException)


@pytest.mark.parametrize(
    "reply, message",
    [
        (Reply({"error": "model 'm' not found"}, status=404), "Ollama error 404: model 'm' not found"),
        (Reply(raw=b"upstream exploded", status=502), "Ollama error 502: upstream exploded"),
        (Reply({"error": ""}, status=500), "Ollama error 500:  (status code: 500)"),
    ],
)
def test_an_error_status_shows_the_status_and_the_server_error(ollama_server, ollama_client, reply, message):
    ollama_server.on("POST", "/api/chat", reply)
    with pytest.raises(LLMUnavailableError) as caught:
        ollama_client.chat([])
    assert str(caught.value) == message
    assert isinstance(caught.value.__cause__, ollama.ResponseError)
    assert caught.value.__cause__.status_code == reply.status


def test_other_failures_pass_unchanged(ollama_server, ollama_client):
    # A body that is not JSON is not a request failure the client knows how to explain.
    ollama_server.on("POST", "/api/chat", Reply(raw=b"<html>proxy login</html>"))
    with pytest.raises(json.JSONDecodeError) as caught:
        ollama_client.chat([])
    assert not isinstance(caught.value, LLMUnavailableError)


def test_list_models_translates_nothing():
    client = OllamaClient(LLMConfig(model="m", base_url=f"http://127.0.0.1:{free_port()}"))
    with pytest.raises(ConnectionError):
        client.list_models()


def _status_error():
    request = httpx.Request("GET", "http://h/api/tags")
    return httpx.HTTPStatusError("bad", request=request, response=httpx.Response(500, request=request))


@pytest.mark.parametrize(
    "failure, message",
    [
        (
            httpx.ReadTimeout("slow"),
            (
                "Ollama request timed out at h:1\n   The model may still be loading, or the "
                "host is busy. Wait a moment and retry."
            ),
        ),
        (httpx.ConnectError("refused"), "Could not reach Ollama at h:1" + DOWNLOAD_HINT),
        (ConnectionRefusedError("refused"), "Could not reach Ollama at h:1" + DOWNLOAD_HINT),
        (ollama.ResponseError('{"error": "busy"}', 503), "Ollama error 503: busy"),
        (ollama.RequestError("must provide a model"), "Ollama request failed at h:1: must provide a model"),
        (_status_error(), "LLM request failed: bad"),
        (KeyError("message"), "LLM request failed: 'message'"),
    ],
)
def test_the_translation_routine_returns_the_error_for_each_kind(failure, message):
    error = _unavailable_from(failure, "h:1")
    assert type(error) is LLMUnavailableError
    assert str(error) == message
    assert error.__cause__ is None


@pytest.mark.parametrize("e, host, argument", [("boom", "h", "e"), (ValueError(), b"h", "host")])
def test_the_translation_routine_checks_its_arguments(e, host, argument):
    with pytest.raises(TypeError, match=f"Argument '{argument}' has incorrect type"):
        _unavailable_from(e, host)
