"""Fixtures of the agent-tool tests: a context around a scripted product, and
a workspace whose registry a test writes."""

from __future__ import annotations

import pytest

from agent_fakes import ScriptedProduct
from nodrix_platform.core.agent import AgentContext


@pytest.fixture
def product() -> ScriptedProduct:
    return ScriptedProduct()


@pytest.fixture
def ctx(product) -> AgentContext:
    return AgentContext(platform=product, vname="V")


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    """An empty workspace, the registry's root."""
    root = tmp_path / "workspace"
    root.mkdir()
    monkeypatch.setenv("NODRIX_ROOT", str(root))
    return root
