"""Minimal host: the language-model package.

``get_client()`` builds the client for the configured provider:

- an OpenAI-compatible chat-completions endpoint when ``NODRIX_LLM_URL`` is
  set (``OpenAIClient`` of ``nodrix_platform.llm.cloudchat``), with the key
  from ``NODRIX_LLM_API_KEY`` or the configuration key ``llm.api_key``;
- otherwise the Ollama server at ``OLLAMA_HOST`` (``http://localhost:11434``
  by default; ``OllamaClient`` of ``nodrix_platform.llm.localchat``).

``NODRIX_MODEL`` names the model in both cases. Nothing is read until
``get_client()`` is called.
"""

from __future__ import annotations

from typing import Any


def get_client() -> Any:
    """A new client for the configured provider; contacts no server."""
    from nodrix_platform.llm.config import load_config

    config = load_config()
    if config.provider == "openai":
        from nodrix_platform.llm.cloudchat import OpenAIClient

        return OpenAIClient(config)
    from nodrix_platform.llm.localchat import OllamaClient

    return OllamaClient(config)
