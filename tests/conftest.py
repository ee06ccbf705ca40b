"""Fixtures shared by every test package."""
from __future__ import annotations

import os
from pathlib import Path

import pytest

from nodrix_platform.core import daemonward, hostprefs, paths


@pytest.fixture
def nodrix_home(tmp_path, monkeypatch) -> Path:
    """A per-user home under tmp_path, seen alike by this process and its children."""
    for name in list(os.environ):
        if name.startswith("NODRIX_"):
            monkeypatch.delenv(name)
    home = tmp_path / "nodrix-home"
    monkeypatch.setenv("NODRIX_HOME", str(home))
    monkeypatch.setenv("HOME", str(tmp_path / "user"))
    for module in (paths, hostprefs, daemonward):
        monkeypatch.setattr(module, "NODRIX_HOME", home)
    hostprefs.hostprefs.cache_clear()
    yield home
    hostprefs.hostprefs.cache_clear()
