"""Shared fixtures of the core tests.

`fake_tools` makes a folder the whole PATH, so only the fakes put there can run,
and records every `subprocess.run` call with the time-out it asked for. Time-outs
are cut short so a fake that hangs costs a fraction of a second.
"""
from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import pytest

from nodrix_platform.core import hostfit

HANG_TIMEOUT = 0.3


class FakeBin:
    def __init__(self, folder: Path, monkeypatch):
        self.folder = folder
        folder.mkdir(parents=True)
        self._cat, self._sleep = shutil.which("cat"), shutil.which("sleep")
        monkeypatch.setenv("PATH", str(folder))
        self.timeouts: list = []
        real_run = subprocess.run

        def run(*args, timeout=None, **kwargs):
            self.timeouts.append(timeout)
            return real_run(*args, timeout=None if timeout is None else min(timeout, HANG_TIMEOUT), **kwargs)

        monkeypatch.setattr(subprocess, "run", run)

    def add(self, name: str, stdout: str | bytes = "", code: int = 0, hang: bool = False) -> None:
        """`name` records its arguments, prints `stdout` and exits with `code`, or hangs."""
        out = self.folder / f"{name}.out"
        out.write_bytes(stdout if isinstance(stdout, bytes) else stdout.encode())
        ending = f"exec {self._sleep} 30" if hang else f"{self._cat} '{out}'\nexit {code}"
        script = self.folder / name
        script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{self.folder / name}.calls'\n{ending}\n")
        script.chmod(0o755)

    def calls(self, name: str) -> list[str]:
        """The argument lines of every run of `name`."""
        log = self.folder / f"{name}.calls"
        return log.read_text().splitlines() if log.exists() else []


@pytest.fixture
def fake_tools(tmp_path, monkeypatch):
    """A PATH holding only the fakes that the test adds."""
    return FakeBin(tmp_path / "bin", monkeypatch)


@pytest.fixture
def hostfit_registry(monkeypatch):
    """Solver alias -> registry entry, as hostfit's `get_solver_config` answers."""
    entries = {}
    monkeypatch.setattr(hostfit, "get_solver_config", entries.get)
    return entries
