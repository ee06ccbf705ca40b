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

import ollama  # noqa: E402
import pytest  # noqa: E402

from nodrix_platform.core import certseal, daemonward, hostprefs, paths  # noqa: E402


@pytest.fixture(autouse=True)
def nodrix_home(tmp_path_factory, monkeypatch) -> Path:
    """Every test's own per-user home, seen alike by this process, its children
    and every module that fixed the home when it loaded; no NODRIX_ variable of
    the caller's environment reaches a test, and the settings are built afresh."""
    for name in list(os.environ):
        if name.startswith("NODRIX_"):
            monkeypatch.delenv(name)
    user = tmp_path_factory.mktemp("user")
    home = user / ".nodrix"
    monkeypatch.setenv("HOME", str(user))
    monkeypatch.setenv("NODRIX_HOME", str(home))
    # The modules that bind the home when they load, and what they fix from it then.
    for module in (paths, hostprefs, daemonward, certseal):
        monkeypatch.setattr(module, "NODRIX_HOME", home)
    monkeypatch.setattr(certseal, "_SIGNING_SECRET_PATH", home / ".signing-secret")
    hostprefs.hostprefs.cache_clear()
    yield home
    hostprefs.hostprefs.cache_clear()


@pytest.fixture(autouse=True)
def closed_ollama_clients(monkeypatch):
    """Every ollama client a test makes, closed when the test ends. The
    library's client keeps its keep-alive connection for its whole life and
    never closes it itself; left to the collector, its socket is reported
    open (a ResourceWarning) in whichever test happens to run then."""
    made = []

    class Client(ollama.Client):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            made.append(self)

    monkeypatch.setattr(ollama, "Client", Client)
    yield
    for client in made:
        client.close()
