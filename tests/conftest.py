"""Shared fixtures: no test reads or writes the real home directory."""
from __future__ import annotations

import pytest


@pytest.fixture(autouse=True)
def private_home(tmp_path_factory, monkeypatch):
    home = tmp_path_factory.mktemp("home")
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("NODRIX_HOME", str(home / ".nodrix"))
    return home
