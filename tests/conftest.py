"""Fixtures shared by every test package; no test reads or writes the real home."""
from __future__ import annotations

import atexit
import os
import shutil
import tempfile
from pathlib import Path

# Modules fix the per-user home when they load: point it away from the real
# one before any of them is imported.
_SESSION_HOME = tempfile.mkdtemp(prefix="nodrix-home-")
atexit.register(shutil.rmtree, _SESSION_HOME, ignore_errors=True)
os.environ["NODRIX_HOME"] = _SESSION_HOME

import pytest  # noqa: E402

from nodrix_platform.core import daemonward, hostprefs, paths  # noqa: E402


@pytest.fixture(autouse=True)
def private_home(tmp_path_factory, monkeypatch):
    home = tmp_path_factory.mktemp("home")
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("NODRIX_HOME", str(home / ".nodrix"))
    return home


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
