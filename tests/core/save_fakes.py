"""A recording stand-in for the solver-server client, for the save step's tests
that look at the requests themselves."""

from __future__ import annotations

from pathlib import Path
from typing import ClassVar

import pytest

from nodrix_platform.core.product import Product
from nodrix_platform.mcp import mcp_client


class RecordingClient:
    """Records every save request; answers from `replies` (domain -> reply), "ok" by default."""

    made = 0
    calls: ClassVar[list[dict]] = []
    replies: ClassVar[dict] = {}

    def __init__(self):
        type(self).made += 1

    def save_results(self, **request):
        type(self).calls.append(request)
        return type(self).replies.get(request["domain"], {"status": "ok", "written": len(request["kpis"])})


@pytest.fixture
def client(monkeypatch):
    fresh = type("Client", (RecordingClient,), {"made": 0, "calls": [], "replies": {}})
    monkeypatch.setattr(mcp_client, "SolverMCPClient", fresh)
    return fresh


def product(specs: dict | None = None, name: str = "suv") -> Product:
    return Product(Path(f"/w/products/{name}/{name}.usda"), specs or {})


def status_lines(text: str) -> list[str]:
    """The console's lines, blank lines dropped."""
    return [line for line in text.splitlines() if line.strip()]
