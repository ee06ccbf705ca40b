"""Importing every compiled module of the package, in a fresh process after
`import pxr` (goal: under 50 ms).

Prints that time beside the bare cost of the same work: importing, after
`import pxr`, every host module that ours import when they load (pxr's Sdf and
Usd, pydantic, httpx, rich, ollama, the minimal host, ...), in the order they
load. The modules' own share is timed in the bare process, by importing them
once their host modules are loaded. Each process times its own imports; the
figures are medians over processes taken in turn.

    .venv/bin/python bench/bench_import_time.py [rounds]
"""

from __future__ import annotations

import importlib.machinery
import json
import statistics
import subprocess
import sys
from pathlib import Path

from _timing import medians

ROUNDS = 15
GOAL_MS = 50.0


def compiled_modules() -> list[str]:
    """The package's extension modules as installed, test helpers apart."""
    import nodrix_platform

    package = Path(nodrix_platform.__file__).parent
    suffixes = sorted(importlib.machinery.EXTENSION_SUFFIXES, key=len, reverse=True)
    names = []
    for path in package.rglob("*"):
        suffix = next((s for s in suffixes if path.name.endswith(s)), None)
        if suffix and not path.name.startswith("_"):
            names.append(".".join(path.relative_to(package.parent).with_name(path.name[: -len(suffix)]).parts))
    return sorted(names)


def run(code: str) -> str:
    return subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout


def host_modules(ours: list[str]) -> list[str]:
    """Every module that importing ours loads after `import pxr`, ours apart, in load order."""
    code = (
        "import sys, importlib, json, pxr\n"
        "before = set(sys.modules)\n"
        f"for name in {ours!r}: importlib.import_module(name)\n"
        "print(json.dumps([n for n in sys.modules if n not in before]))\n"
    )
    return [name for name in json.loads(run(code)) if name not in ours]


def importing(*groups: list[str]) -> str:
    """A process that prints how long importing each group takes, in turn, after `import pxr`."""
    code = "import importlib, time, pxr\n"
    for names in groups:
        code += (
            "start = time.perf_counter()\n"
            f"for name in {names!r}: importlib.import_module(name)\n"
            "print(time.perf_counter() - start)\n"
        )
    return code


def main() -> None:
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else ROUNDS
    ours = compiled_modules()
    host = host_modules(ours)
    samples: dict[str, list[float]] = {"ours": [], "bare": [], "own": []}

    def bare_then_own() -> None:
        bare, own = map(float, run(importing(host, ours)).split())
        samples["bare"].append(bare)
        samples["own"].append(own)

    contenders = {"ours": lambda: samples["ours"].append(float(run(importing(ours)))), "bare": bare_then_own}
    medians(contenders, 1)  # warm the file caches
    for times in samples.values():
        times.clear()
    medians(contenders, rounds)
    t_ours, t_bare, t_own = (statistics.median(samples[name]) for name in ("ours", "bare", "own"))
    print(f"import of {len(ours)} compiled modules after `import pxr` (median of {rounds} processes)")
    print(f"  bare: the {len(host)} host modules they load : {t_bare * 1e3:8.1f} ms")
    print(f"  ours: every compiled module             : {t_ours * 1e3:8.1f} ms (goal < {GOAL_MS:.0f} ms)")
    print(f"  their own share (host modules loaded)   : {t_own * 1e3:8.1f} ms")
    print(f"  ratio                                   : {t_ours / t_bare:8.2f}x")


if __name__ == "__main__":
    main()
