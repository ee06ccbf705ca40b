"""Minimal host: the per-user home directory and the installed version."""

from __future__ import annotations

import os
from pathlib import Path

#: The per-user home, ``~/.nodrix`` unless ``NODRIX_HOME`` names another;
#: fixed when this module loads.
NODRIX_HOME: Path = Path(os.environ.get("NODRIX_HOME") or Path.home() / ".nodrix")


def installed_version() -> str:
    """The installed distribution's version."""
    from importlib.metadata import version

    return version("nodrix_platform")
