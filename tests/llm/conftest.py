"""Shared fixtures of the language-model client tests: stand-in servers on
loopback ports, a client for each, and an environment without any of the
settings the clients or the package read."""

from __future__ import annotations

import time

import pytest

from model_servers import DEFAULT_MODEL, MODEL_SETTINGS, ollama_server, openai_server  # noqa: F401 (fixtures)
from nodrix_platform.llm import cloudchat, localchat
from nodrix_platform.llm.cloudchat import OpenAIClient
from nodrix_platform.llm.config import LLMConfig
from nodrix_platform.llm.localchat import OllamaClient

#: The request time-out of the tests that trickle, and what a call may overrun it by.
SHORT_TIME_OUT_S = 0.5
OVERRUN_S = 1.0


@pytest.fixture(autouse=True)
def clean_llm_environment(monkeypatch):
    for name in MODEL_SETTINGS:
        monkeypatch.delenv(name, raising=False)


@pytest.fixture
def ollama_client(ollama_server):
    return OllamaClient(LLMConfig(model=DEFAULT_MODEL, base_url=ollama_server.base_url))


@pytest.fixture
def openai_client(openai_server):
    return OpenAIClient(LLMConfig(model=DEFAULT_MODEL, base_url=openai_server.base_url))


@pytest.fixture
def pauses(monkeypatch) -> list:
    """The seconds of every time.sleep, which returns at once."""
    slept: list = []
    monkeypatch.setattr(time, "sleep", slept.append)
    return slept


@pytest.fixture
def in_time(monkeypatch):
    """Both clients' request time-outs cut to SHORT_TIME_OUT_S (set before a
    client is built); in_time(bound) tells whether the test is still within
    `bound` plus the overrun allowed, counted from now."""
    monkeypatch.setattr(localchat, "_REQUEST_TIMEOUT_S", SHORT_TIME_OUT_S)
    monkeypatch.setattr(cloudchat, "_REQUEST_TIMEOUT_S", SHORT_TIME_OUT_S)
    monkeypatch.setattr(cloudchat, "_MODELS_TIMEOUT_S", SHORT_TIME_OUT_S)
    started = time.monotonic()
    return lambda bound=SHORT_TIME_OUT_S: time.monotonic() - started < bound + OVERRUN_S
