"""What the certification tests share: a release frozen from a small twin and
read back, stand-in model servers with a client for each, and an environment
without the language-model settings the package reads."""

from __future__ import annotations

from datetime import UTC, datetime

import pytest

from model_servers import DEFAULT_MODEL, MODEL_SETTINGS, ollama_server, openai_server  # noqa: F401 (fixtures)
from nodrix_platform.core import releases
from nodrix_platform.llm.cloudchat import OpenAIClient
from nodrix_platform.llm.config import LLMConfig
from nodrix_platform.llm.localchat import OllamaClient
from release_twins import product, workspace  # noqa: F401 (fixture)
from twin_files import string_array

WHEN = datetime(2026, 4, 19, 5, 10, 10, tzinfo=UTC)

# Two gated domains, so the validation summary joins them with a middle dot.
TWIN_LAYERS = {
    "design_intent": 'double nodrix:product:mass = 1850 (\n    doc = "curb mass"\n)\n'
    "double nodrix:target:cd_min = 0.2\ndouble nodrix:target:cd_max = 0.3\n"
    "double nodrix:target:lateral_g_min = 0.85",
    "prototype": "double nodrix:current:cd = 0.27\n"
    + string_array(
        "resultsHistory",
        [
            "2026-04-18T09:00:00+00:00|domain=aero|cd=0.270000|solver=aero-estimate",
            "2026-04-18T10:00:00+00:00|domain=dynamics|lateral_g=0.800000|solver=dynamics-estimate",
        ],
    ),
}


@pytest.fixture(autouse=True)
def clean_llm_environment(monkeypatch):
    for name in MODEL_SETTINGS:
        monkeypatch.delenv(name, raising=False)


@pytest.fixture
def release(workspace):
    """The ReleaseRecord of release 1.0 of a small twin, as read_release gives it."""
    root = product(workspace, body='float3 extent = (1, 2, 3)\nstring name = "car"', layers=TWIN_LAYERS)
    assert releases.freeze_release(root, "1.0", "first", timestamp=WHEN)["status"] == "frozen"
    return releases.read_release(root, "1.0")


@pytest.fixture(params=["ollama", "openai"])
def model(request):
    """(stand-in server, client of it, its chat route), for each wire form."""
    if request.param == "ollama":
        server = request.getfixturevalue("ollama_server")
        return server, OllamaClient(LLMConfig(model=DEFAULT_MODEL, base_url=server.base_url)), "/api/chat"
    server = request.getfixturevalue("openai_server")
    return server, OpenAIClient(LLMConfig(model=DEFAULT_MODEL, base_url=server.base_url)), "/v1/chat/completions"
