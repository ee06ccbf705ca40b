"""load_product on a twin of 2,000 attributes over three sublayers.

Prints our time beside the bare cost of the same reads through pxr (open the
stage, list the default prim's attributes, read each valued one) and the ratio.
"""

from __future__ import annotations

import tempfile
from pathlib import Path

from pxr import Usd

from _timing import medians
from nodrix_platform.core import twinstage

ATTRIBUTES = 2000
REPEATS = 30


def generate(directory: Path) -> Path:
    root = directory / "car" / "car.usda"
    layers = root.parent / "layers"
    layers.mkdir(parents=True)
    namespaces = ["nodrix:current:", "nodrix:target:", "nodrix:product:", "nodrix:provenance:", ""]
    per_layer = ATTRIBUTES // 3 + 1
    for index, stem in enumerate(("prototype", "benchmark", "design_intent")):
        lines = []
        for i in range(index * per_layer, min(ATTRIBUTES, (index + 1) * per_layer)):
            ns = namespaces[i % len(namespaces)]
            name = f"k{i}_tol" if i % 50 == 0 else f"k{i}"
            lines.append(f"    double {ns}{name} = {i * 0.5}")
        (layers / f"{stem}.usda").write_text('#usda 1.0\nover "car"\n{\n' + "\n".join(lines) + "\n}\n")
    root.write_text(
        '#usda 1.0\n(\n    defaultPrim = "car"\n    subLayers = [@layers/prototype.usda@, '
        '@layers/benchmark.usda@, @layers/design_intent.usda@]\n)\ndef Xform "car"\n{\n}\n'
    )
    return root


def bare(root: Path) -> dict:
    stage = Usd.Stage.Open(str(root))
    prim = stage.GetDefaultPrim()
    return {a.GetName(): a.Get() for a in prim.GetAttributes() if a.HasValue()}


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        root = generate(Path(tmp))
        assert len(bare(root)) >= ATTRIBUTES
        contenders = {"bare": lambda: bare(root), "ours": lambda: twinstage.load_product(root)}
        medians(contenders, 2)  # warm the caches
        times = medians(contenders, REPEATS)
        t_bare, t_ours = times["bare"], times["ours"]
    print(f"load_product, {ATTRIBUTES} attributes over 3 sublayers (median of {REPEATS})")
    print(f"  bare pxr walk : {t_bare * 1e3:8.2f} ms")
    print(f"  load_product  : {t_ours * 1e3:8.2f} ms")
    print(f"  ratio         : {t_ours / t_bare:8.2f}x (goal <= 1.0)")


if __name__ == "__main__":
    main()
