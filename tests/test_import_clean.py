"""Loading any module does no I/O, reads no environment and starts nothing."""

import os
import subprocess
import sys

from compiled_modules import extension_modules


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
    assert list(home.iterdir()) == []
    assert list(cwd.iterdir()) == []
