"""Minimal host: the local geometry cache.

A product's USD files may reference shared geometry as
``@nodrix-geo:///<relative path>@``. The cache holds such files under
``<NODRIX_HOME>/geometry``; resolving a product rewrites each reference whose
file is in the cache into that file's absolute path, so the stage opened next
finds it. Only the root file and ``layers/`` are rewritten. A reference that
would leave the cache, or whose file is not cached (a path no file system can
hold among them), stays as it is. A layer that is not UTF-8 text fails the
resolve with a ValueError that names it, and is left as it was.
"""

from __future__ import annotations

import contextlib
import errno
import os
import re
import tempfile
from pathlib import Path

from nodrix_platform.core import paths

_REFERENCE = re.compile(r"@nodrix-geo:///([^@]+)@")


def cache_dir() -> Path:
    return Path(paths.NODRIX_HOME) / "geometry"


def _cached_file(relative: str) -> Path | None:
    root = cache_dir().resolve()
    try:
        target = (root / relative).resolve()
        if not target.is_relative_to(root) or not target.is_file():
            return None
    except ValueError:
        # A NUL: no file system holds such a path.
        return None
    except OSError as error:
        if error.errno != errno.ENAMETOOLONG:
            raise
        return None
    return target


def _replace_text(path: Path, text: str) -> None:
    """Write ``text`` over ``path`` in one step: a new hidden sibling, flushed to
    disk with the file's permission bits, renamed over it; a failed write leaves
    the file as it was."""
    # The temporary name is short whatever the layer's: a layer's name may take
    # nearly all the bytes a file name can hold.
    descriptor, name = tempfile.mkstemp(prefix=".geometry-", suffix=".tmp", dir=path.parent)
    temporary = Path(name)
    try:
        with os.fdopen(descriptor, "w", encoding="utf-8", newline="") as file:
            file.write(text)
            file.flush()
            os.fsync(file.fileno())
        temporary.chmod(path.stat().st_mode & 0o7777)
        temporary.replace(path)
    except BaseException:
        with contextlib.suppress(OSError):
            temporary.unlink()
        raise


def resolve_product_geometry(product_dir: str | os.PathLike[str]) -> dict[str, str]:
    """Rewrite the product's cached geometry references; answer URI -> absolute path."""
    resolved: dict[str, str] = {}

    def replace(match: re.Match[str]) -> str:
        cached = _cached_file(match.group(1))
        if cached is None:
            return match.group(0)
        resolved[f"nodrix-geo:///{match.group(1)}"] = str(cached)
        return f"@{cached}@"

    # The twin's own layers only: releases and run records are never rewritten.
    folder = Path(product_dir)
    for layer in sorted([*folder.glob("*.usda"), *(folder / "layers").rglob("*.usda")]):
        # Only a regular file is a layer: a FIFO would hold the open for ever
        # and a directory cannot be read, so neither is opened.
        if not layer.is_file():
            continue
        # Read as bytes decoded, not as text, so line ends stay as they are: a
        # CRLF inside a multi-line string is part of its value.
        data = layer.read_bytes()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError as error:
            raise ValueError(f"Layer {layer} is not UTF-8 text: {error}") from error
        new_text = _REFERENCE.sub(replace, text)
        if new_text != text:
            _replace_text(layer, new_text)
    return resolved
