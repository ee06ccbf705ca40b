"""Where the code reads mapping.get(key), a mapping that is not a plain dict is
asked get(key), the key alone: one whose get takes no fallback reads as a
plain dict with the same items reads, whether a caller handed it over or a
host answer (a JSON body, a client's reply, a replaced os.environ) is one."""

from __future__ import annotations

import os
import sys
import time
from pathlib import Path

import httpx
import pytest

from container_kinds import ReadOnly
from model_servers import MODEL_SETTINGS, ModelServer, OllamaServer, OpenAIServer, Reply, generate_reply
from nodrix_platform.core import certification, daemonward, hostfit, hostprefs, paths, solver
from nodrix_platform.core.kpijudge import GatesMixin
from nodrix_platform.core.product import Product
from nodrix_platform.llm.cloudchat import OpenAIClient
from nodrix_platform.llm.config import LLMConfig
from nodrix_platform.llm.localchat import OllamaClient


class KeyOnlyDict(dict):
    """A dict whose get, overridden, takes the key alone."""

    def get(self, key):
        return dict.get(self, key)


class KeyOnlyMapping(ReadOnly):
    """A hand-written mapping whose get takes the key alone."""

    def get(self, key):
        return self._entries.get(key)


def shaped(make, value):
    """`value` with each dict in it, nested ones too, made by `make`."""
    if isinstance(value, dict):
        return make({key: shaped(make, item) for key, item in value.items()})
    if isinstance(value, list):
        return [shaped(make, item) for item in value]
    return value


def json_bodies_made_by(make, patch):
    real = httpx.Response.json
    patch.setattr(httpx.Response, "json", lambda response, **kwargs: shaped(make, real(response, **kwargs)))


def answering_health(body) -> ModelServer:
    server = ModelServer()
    server.on("GET", "/health", Reply(body))
    return server


def port_of(server: ModelServer) -> int:
    return int(server.address.rsplit(":", 1)[1])


def server_owner_conflict(make, patch):
    home = "/home/other/.nodrix"
    with answering_health({"owner": {"executable": sys.executable, "user": "ana", "home": home}}) as server:
        json_bodies_made_by(make, patch)
        port = port_of(server)
        conflict = daemonward._server_owner_conflict(port)
    # Each run has a stand-in of its own, on a port of its own.
    return conflict and conflict.replace(f" port {port} ", " port N ")


def stale_server_version(make, patch):
    patch.setattr(paths, "installed_version", lambda: "7.0")
    with answering_health({"status": "healthy", "version": "6.9"}) as server:
        json_bodies_made_by(make, patch)
        return daemonward._stale_server_version(port_of(server))


def ollama_health_check(make, patch):
    patch.setattr(time, "sleep", lambda _seconds: None)
    with OllamaServer() as server:
        client = OllamaClient(LLMConfig(model="demo:latest", base_url=server.base_url))
        client.generate = lambda _prompt, _options=None: make(generate_reply("x"))
        return client.health_check()


def openai_models(make, patch):
    with OpenAIServer(models=["judge-1", "judge-2"]) as server:
        json_bodies_made_by(make, patch)
        return OpenAIClient(LLMConfig(model="judge-1", base_url=server.base_url)).list_models()


def openai_chat_reply(make, patch):
    with OpenAIServer() as server:
        server.answer("hello", [("look", {"at": 1})])
        json_bodies_made_by(make, patch)
        reply = OpenAIClient(LLMConfig(model="demo:latest", base_url=server.base_url)).chat([])
        return reply.content, [(call.name, call.arguments) for call in reply.tool_calls]


def replaced_environment(make, patch):
    patch.setattr(os, "environ", make({"NODRIX_LEGACY": "set"}))
    return hostprefs._env("NODRIX_NEW", "NODRIX_LEGACY", "default")


def product_text(make, _patch):
    class Targeted(Product):
        @property
        def targets(self):
            return make({"cd": 0.28})

    return repr(Targeted(Path("/w/products/suv/suv.usda"), {}))


def solver_requirements(make, patch):
    # The requirements themselves are read with a fallback too, so they stay a dict.
    entry = make({"compute": make({"requirements": {"min_ram_mb": 500, "arch": ["arm64"]}})})
    patch.setattr(hostfit, "get_solver_config", lambda _alias: entry)
    return hostfit.SolverRequirements.from_solver("cfd")


def release_facts(make, _patch):
    metadata = make({"version": "1.2", "notes": "n", "layers_captured": ["prototype"]})
    return certification.release_facts({"metadata": metadata, "attributes": {"cd": 0.3}, "layer_attributes": {}})


def kpi_directions(make, patch):
    schemas = shaped(make, {"aero": {"kpis": {"cd": {"direction": "minimize"}, "cl": {"unit": "-"}}}})
    patch.setattr(solver, "get_domain_schemas", lambda: schemas)
    return GatesMixin()._kpi_directions()


SITES = [
    server_owner_conflict,
    stale_server_version,
    ollama_health_check,
    openai_models,
    openai_chat_reply,
    replaced_environment,
    product_text,
    solver_requirements,
    release_facts,
    kpi_directions,
]


@pytest.fixture(autouse=True)
def no_model_settings(monkeypatch):
    for name in MODEL_SETTINGS:
        monkeypatch.delenv(name, raising=False)


@pytest.mark.parametrize("site", SITES, ids=lambda site: site.__name__)
@pytest.mark.parametrize("make", [KeyOnlyDict, KeyOnlyMapping], ids=lambda make: make.__name__)
def test_a_key_only_get_reads_as_a_plain_dict(monkeypatch, site, make):
    with monkeypatch.context() as patch:
        expected = site(dict, patch)
    with monkeypatch.context() as patch:
        assert site(make, patch) == expected
