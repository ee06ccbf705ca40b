"""The minimal host's language-model package: the configuration record filled
from the environment and the configuration file, and the client it picks."""

from __future__ import annotations

import pytest

from nodrix_platform.llm import get_client
from nodrix_platform.llm.cloudchat import OpenAIClient
from nodrix_platform.llm.config import LLMConfig, load_config
from nodrix_platform.llm.localchat import OllamaClient


@pytest.mark.parametrize(
    "ollama_host, base_url",
    [
        (None, "http://localhost:11434"),
        ("gpu-box:11434", "http://gpu-box:11434"),
        ("https://gpu-box", "https://gpu-box"),
    ],
)
@pytest.mark.usefixtures("nodrix_home")
def test_without_an_endpoint_the_ollama_server_is_used(monkeypatch, ollama_host, base_url):
    monkeypatch.setenv("NODRIX_MODEL", "alpha:7b")
    if ollama_host:
        monkeypatch.setenv("OLLAMA_HOST", ollama_host)
    client = get_client()
    assert type(client) is OllamaClient
    assert (client.model, client.base_url) == ("alpha:7b", base_url)


@pytest.mark.usefixtures("nodrix_home")
def test_an_endpoint_address_picks_the_openai_compatible_client(monkeypatch):
    monkeypatch.setenv("NODRIX_LLM_URL", "https://llm.example/v1/")
    monkeypatch.setenv("NODRIX_LLM_API_KEY", "sk-env")
    client = get_client()
    assert type(client) is OpenAIClient
    assert (client.model, client.base_url, client.api_key) == ("", "https://llm.example/v1", "sk-env")


@pytest.mark.parametrize(
    "env_key, config_text, key",
    [
        (None, "llm:\n  api_key: sk-file\n", "sk-file"),
        ("", "llm:\n  api_key: sk-file\n", "sk-file"),
        ("sk-env", "llm:\n  api_key: sk-file\n", "sk-env"),
        (None, "llm: sk-flat\n", None),
        (None, None, None),
    ],
)
def test_the_key_comes_from_the_environment_else_the_configuration_file(
    nodrix_home, monkeypatch, env_key, config_text, key
):
    if env_key is not None:
        monkeypatch.setenv("NODRIX_LLM_API_KEY", env_key)
    if config_text is not None:
        nodrix_home.mkdir(parents=True)
        (nodrix_home / "config.yaml").write_text(config_text)
    assert load_config().api_key == key


def test_the_record_never_shows_its_key():
    config = LLMConfig(model="m", base_url="http://h", api_key="sk-secret")
    assert "sk-secret" not in repr(config)
    assert config.api_key == "sk-secret"
