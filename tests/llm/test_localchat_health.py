"""OllamaClient's staged health check (reachability, model list, model match,
load test with retries) and its reachability probe."""

from __future__ import annotations

import urllib.request

import pytest

from model_servers import Reply, free_port, generate_reply, trickled
from mutating import ClearsOnStr, clearing
from nodrix_platform.llm import localchat
from nodrix_platform.llm.config import LLMConfig
from nodrix_platform.llm.localchat import LLMUnavailableError, OllamaClient

NOT_GENERATING = " is reachable but not generating\n   Model may still be loading. Wait a moment and retry."


def client_for(base_url: str, model: str = "demo:latest") -> OllamaClient:
    return OllamaClient(LLMConfig(model=model, base_url=base_url))


def remote_form(server) -> str:
    # 127.1 reaches the loopback but is not one of the names that mean "this machine".
    return server.base_url.replace("127.0.0.1", "127.1")


def test_a_healthy_server_passes_with_one_token_generated(ollama_server, ollama_client, pauses):
    ollama_client.health_check()
    assert [(r.method, r.path) for r in ollama_server.requests] == [
        ("GET", "/api/tags"),
        ("GET", "/api/tags"),
        ("POST", "/api/generate"),
    ]
    generated = ollama_server.requests_to("/api/generate")[0].body
    assert generated["prompt"] == "hi"
    assert generated["options"] == {"num_predict": 1}
    assert pauses == []


@pytest.mark.parametrize(
    "host, hint",
    [
        ("127.0.0.1", "\n   Make sure Ollama is running: https://ollama.com/download"),
        ("localhost", "\n   Make sure Ollama is running: https://ollama.com/download"),
        ("127.1", "\n   Check the remote machine is running Ollama\n   and is accessible from this network."),
    ],
)
def test_an_unreachable_server_names_the_hint_for_where_it_runs(host, hint):
    address = f"{host}:{free_port()}"
    with pytest.raises(LLMUnavailableError) as caught:
        client_for("http://" + address).health_check()
    assert str(caught.value) == "Ollama not reachable at " + address + hint
    assert caught.value.__cause__ is None


def test_a_failing_model_list_is_reported_with_its_cause(ollama_server, ollama_client):
    ollama_server.on("GET", "/api/tags", Reply({"models": []}), Reply({"error": "disk on fire"}, status=500))
    with pytest.raises(LLMUnavailableError) as caught:
        ollama_client.health_check()
    assert str(caught.value) == f"Could not list models on {ollama_server.address}: disk on fire (status code: 500)"
    assert caught.value.__cause__ is not None


@pytest.mark.parametrize(
    "configured, listed, found",
    [
        ("alpha:7b", ["beta:1b", "alpha:latest"], True),
        ("alpha", ["alpha2:7b"], True),
        ("", ["anything:1"], True),
        ("alpha:7b", ["beta:1b", "gamma:2b"], False),
        ("alpha:7b", [], False),
        ("", [], False),
    ],
)
@pytest.mark.usefixtures("pauses")
def test_the_model_matches_by_its_name_before_the_tag(ollama_server, configured, listed, found):
    ollama_server.list_models(*listed)
    client = client_for(ollama_server.base_url, configured)
    if found:
        client._client.generate = lambda **_kwargs: generate_reply("x")
        client.health_check()
        return
    with pytest.raises(LLMUnavailableError) as caught:
        client.health_check()
    available = ", ".join(listed) or "none"
    assert str(caught.value) == (
        f"Model '{configured}' not found on {ollama_server.address}\n   Available: "
        f"{available}\n   Pull it with: ollama pull {configured}"
    )


@pytest.mark.usefixtures("ollama_server")
def test_the_model_list_is_read_as_it_stood_when_a_name_empties_it(ollama_client):
    listed = [ClearsOnStr("beta:1b"), ClearsOnStr("gamma:2b")]
    ollama_client.list_models = lambda: clearing(listed, *listed)
    with pytest.raises(LLMUnavailableError) as caught:
        ollama_client.health_check()
    assert "\n   Available: beta:1b, gamma:2b\n" in str(caught.value)


@pytest.mark.parametrize("remote, attempts, slept", [(False, 3, [1, 2]), (True, 4, [3, 3, 3])])
def test_a_server_that_never_finishes_a_generation_fails_after_its_attempts(
    ollama_server, pauses, remote, attempts, slept
):
    ollama_server.on("POST", "/api/generate", Reply(generate_reply("", done=False)))
    base_url = remote_form(ollama_server) if remote else ollama_server.base_url
    client = client_for(base_url)
    with pytest.raises(LLMUnavailableError) as caught:
        client.health_check()
    assert str(caught.value) == "Ollama at " + client.host + NOT_GENERATING
    assert caught.value.__cause__ is None
    assert caught.value.__context__ is None
    assert len(ollama_server.requests_to("/api/generate")) == attempts
    assert pauses == slept


def test_failed_attempts_are_retried_until_one_generates(ollama_server, ollama_client, pauses):
    ollama_server.on(
        "POST",
        "/api/generate",
        Reply({"error": "loading"}, status=503),
        Reply({"response": "", "done": False}),
        Reply(generate_reply("h")),
    )
    ollama_client.health_check()
    assert len(ollama_server.requests_to("/api/generate")) == 3
    assert pauses == [1, 2]


@pytest.mark.usefixtures("pauses")
def test_each_load_test_attempt_ends_with_its_time_out_when_the_answer_trickles(ollama_server, in_time):
    ollama_server.on("POST", "/api/generate", trickled(generate_reply("a reply that takes seconds to arrive")))
    client = client_for(ollama_server.base_url)
    with pytest.raises(LLMUnavailableError) as caught:
        client.health_check()
    assert str(caught.value) == "Ollama at " + client.host + NOT_GENERATING
    assert len(ollama_server.requests_to("/api/generate")) == 3
    assert in_time(3 * localchat._REQUEST_TIMEOUT_S)


def test_the_probe_ends_with_its_time_out_when_the_answer_trickles(ollama_server, in_time):
    ollama_server.on("GET", "/api/tags", trickled({"models": [{"model": "a-name-long-enough:latest"}]}))
    assert OllamaClient._ping_ollama(ollama_server.address, timeout=1) is False
    assert in_time(1)


def test_the_probe_uses_plain_http_whatever_the_scheme(ollama_server):
    client = client_for(ollama_server.base_url.replace("http://", "https://"))
    # The probe passes over plain http; the library then speaks TLS to a plain server.
    with pytest.raises(LLMUnavailableError, match=r"^Could not list models on "):
        client.health_check()
    assert ollama_server.requests_to("/api/tags")[0].headers["user-agent"].startswith("Python-urllib")


def test_an_error_status_on_the_probe_counts_as_not_reachable(ollama_server, ollama_client):
    ollama_server.on("GET", "/api/tags", Reply({"error": "no"}, status=500))
    assert ollama_client._ping_ollama(ollama_server.address) is False
    with pytest.raises(LLMUnavailableError, match=r"^Ollama not reachable at "):
        ollama_client.health_check()


class _Response:
    closed = False

    def close(self):
        self.closed = True


def test_the_probe_sends_a_bare_get_and_closes_its_response(monkeypatch):
    seen, response = [], _Response()

    def urlopen(_opener, request, timeout):
        seen.append((request.full_url, request.get_method(), dict(request.header_items()), timeout))
        return response

    monkeypatch.setattr(urllib.request.OpenerDirector, "open", urlopen)
    assert OllamaClient._ping_ollama("gpu-box:11434") is True
    assert OllamaClient._ping_ollama("gpu-box:11434", timeout=2.9) is True
    assert seen == [("http://gpu-box:11434/api/tags", "GET", {}, 5), ("http://gpu-box:11434/api/tags", "GET", {}, 2)]
    assert response.closed


@pytest.mark.parametrize("failure", [TimeoutError("slow"), OSError("no route")])
def test_the_probe_answers_false_on_time_outs_and_os_errors(monkeypatch, failure):
    def urlopen(opener, request, timeout):  # noqa: ARG001 - OpenerDirector.open's signature
        raise failure

    monkeypatch.setattr(urllib.request.OpenerDirector, "open", urlopen)
    assert OllamaClient._ping_ollama("h:1") is False
