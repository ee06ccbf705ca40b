"""Shared fixtures: every test runs with its home in a tmp dir."""
from __future__ import annotations

import pytest

from nodrix_platform.core import paths


@pytest.fixture(autouse=True)
def private_home(tmp_path_factory, monkeypatch):
    home = tmp_path_factory.mktemp("home")
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("NODRIX_HOME", str(home / ".nodrix"))
    # The per-user home is fixed when the paths module loads, before any test.
    monkeypatch.setattr(paths, "NODRIX_HOME", home / ".nodrix")
    return home
