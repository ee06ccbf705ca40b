"""Loading any module does no I/O, reads no environment and starts nothing."""
import importlib.machinery
import os
import pathlib
import subprocess
import sys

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


def test_every_module_loads_without_side_effects(tmp_path):
    modules = extension_modules()
    assert "nodrix_platform.core.twinstage" in modules
    home, cwd = tmp_path / "home", tmp_path / "cwd"
    home.mkdir(mode=0o500)
    cwd.mkdir()
    env = {k: v for k, v in os.environ.items() if not k.startswith("NODRIX_")}
    env.update(HOME=str(home), PYTHONDONTWRITEBYTECODE="1")
    script = (
        "import importlib, sys, threading\n"
        f"for name in {modules!r}:\n"
        "    importlib.import_module(name)\n"
        "assert threading.active_count() == 1, threading.enumerate()\n"
    )
    subprocess.run([sys.executable, "-c", script], cwd=cwd, env=env, check=True, timeout=120)
    assert list(home.iterdir()) == [] and list(cwd.iterdir()) == []
