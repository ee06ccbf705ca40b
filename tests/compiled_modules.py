"""The package's compiled extension modules, as installed."""

import importlib.machinery
import pathlib

import nodrix_platform

PACKAGE_DIR = pathlib.Path(nodrix_platform.__file__).parent


def extension_modules():
    suffixes = sorted(importlib.machinery.EXTENSION_SUFFIXES, key=len, reverse=True)
    names = set()
    for path in PACKAGE_DIR.rglob("*"):
        suffix = next((s for s in suffixes if path.name.endswith(s)), None)
        if suffix:
            names.add(".".join(path.relative_to(PACKAGE_DIR.parent).with_name(path.name[: -len(suffix)]).parts))
    return sorted(names)
