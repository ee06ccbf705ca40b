"""Minimal host: the per-user configuration file.

``<NODRIX_HOME>/config.yaml`` (``~/.nodrix/config.yaml`` by default) holds a
YAML mapping of settings, for example::

    target_refresh: ask

The file is read afresh on every call; a missing file or one that does not
hold a mapping has no keys.
"""

from __future__ import annotations

from pathlib import Path
from typing import Any

import yaml


def config_path() -> Path:
    """Where the per-user configuration file lives."""
    from nodrix_platform.core import paths

    return Path(paths.NODRIX_HOME) / "config.yaml"


def get_config_value(key: str, default: Any = None) -> Any:
    """The value the configuration file holds under ``key``, else ``default``."""
    path = config_path()
    if not path.is_file():
        return default
    data = yaml.safe_load(path.read_text(encoding="utf-8"))
    return data.get(key, default) if isinstance(data, dict) else default
