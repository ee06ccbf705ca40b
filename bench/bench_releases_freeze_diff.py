"""Time of freezing a release and of diffing two releases of a twin with 2,000
attributes over three layers, beside the bare pxr reads and writes of the same
data.

The bare freeze opens the composed stage, reads every authored attribute of
the product prim and of each layer's own prim, writes them as attribute specs
of a new layer and saves it; the bare diff reads both release files and
compares their values in Python. The freeze also runs `git rev-parse` once
(the product lies outside any repository here); that child process is timed
on its own and shown beside the figures.
"""

from __future__ import annotations

import os
import sys
import tempfile
from pathlib import Path

from pxr import Sdf, Usd

from _timing import medians

ROUNDS = 30
SIZES = {"design_intent": 667, "prototype": 667, "manufacturing": 666}  # 2,000 attributes in all
LAYERS = tuple(SIZES)


def layer_text(stem: str, shift: float) -> str:
    lines = []
    for i in range(SIZES[stem]):
        name = f"nodrix:{stem}:k{i:04d}"
        if i % 5 == 0:
            lines.append(f'    string {name} = "text {i} {shift}"')
        else:
            lines.append(f"    double {name} = {i * 0.5 + shift}")
    return '#usda 1.0\n\nover "car"\n{\n' + "\n".join(lines) + "\n}\n"


def make_product(root: Path, shift: float) -> Path:
    product = root / "products" / "car"
    (product / "layers").mkdir(parents=True, exist_ok=True)
    for n, stem in enumerate(LAYERS):
        # The design-intent layer (a third of the values) moves between the two releases.
        (product / "layers" / f"{stem}.usda").write_text(layer_text(stem, shift if n == 0 else 0.0))
    usda = product / "car.usda"
    sublayers = ", ".join(f"@layers/{stem}.usda@" for stem in LAYERS)
    usda.write_text(
        f'#usda 1.0\n(\n    defaultPrim = "car"\n    subLayers = [{sublayers}]\n)\n\ndef Xform "car"\n{{\n}}\n'
    )
    return usda


def authored(prim):
    return [
        (a.GetName(), a.GetTypeName(), a.Get(), a.GetDocumentation())
        for a in prim.GetAttributes()
        if a.HasAuthoredValue() and a.Get() is not None
    ]


def write_attrs(owner, attrs):
    for name, type_name, value, doc in attrs:
        attr_spec = Sdf.AttributeSpec(owner, name, type_name, Sdf.VariabilityVarying, True)
        attr_spec.default = value
        if doc:
            attr_spec.documentation = doc


def bare_freeze(usda: Path, target: Path) -> None:
    stage = Usd.Stage.Open(str(usda))
    prim = stage.GetDefaultPrim()
    layer = Sdf.Layer.CreateAnonymous("release.usda")
    prim_spec = Sdf.PrimSpec(layer, prim.GetName(), Sdf.SpecifierDef, "Xform")
    layer.defaultPrim = prim.GetName()
    write_attrs(prim_spec, authored(prim))
    scopes = Sdf.PrimSpec(prim_spec, "layers", Sdf.SpecifierDef)
    for stem in LAYERS:
        own = Usd.Stage.Open(Sdf.Layer.FindOrOpen(str(usda.parent / "layers" / f"{stem}.usda")))
        write_attrs(Sdf.PrimSpec(scopes, stem, Sdf.SpecifierDef, "Scope"), authored(own.GetPrimAtPath(prim.GetPath())))
    layer.Export(str(target))


def bare_read(path: Path):
    stage = Usd.Stage.Open(str(path))
    prim = stage.GetDefaultPrim()
    composed = {a.GetName(): a.Get() for a in prim.GetAuthoredAttributes()}
    layers = {
        c.GetName(): {a.GetName(): a.Get() for a in c.GetAuthoredAttributes()}
        for c in stage.GetPrimAtPath(prim.GetPath().AppendChild("layers")).GetChildren()
    }
    return composed, layers


def bare_diff(a: Path, b: Path):
    (ca, la), (cb, lb) = bare_read(a), bare_read(b)
    composed = [(k, ca[k], cb[k]) for k in sorted(ca.keys() & cb.keys()) if ca[k] != cb[k]]
    layers = {
        name: [
            (k, la[name][k], lb[name][k])
            for k in sorted(la[name].keys() & lb[name].keys())
            if la[name][k] != lb[name][k]
        ]
        for name in sorted(la.keys() & lb.keys())
    }
    return composed, layers


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        from nodrix_platform.core import releases

        root = Path(tmp)
        releases.workspace_root = lambda: root
        usda = make_product(root, 0.0)
        releases.freeze_release(usda, "a")
        make_product(root, 0.25)
        frozen = releases.freeze_release(usda, "b")
        assert frozen["attributes_captured"] == sum(SIZES.values()), frozen
        diff = releases.diff_releases(usda, "a", "b")
        assert len(diff["composed"]) == len(diff["layers"]["design_intent"]) == SIZES["design_intent"]

        folder = usda.parent / "releases"
        bare_target = folder / "bare.usda"

        def reset():
            for name in ("c.usda", "bare.usda"):
                (folder / name).unlink(missing_ok=True)

        freeze = medians(
            {"ours": lambda: releases.freeze_release(usda, "c"), "bare": lambda: bare_freeze(usda, bare_target)},
            ROUNDS,
            reset,
        )
        compare = medians(
            {
                "ours": lambda: releases.diff_releases(usda, "a", "b"),
                "bare": lambda: bare_diff(folder / "a.usda", folder / "b.usda"),
            },
            ROUNDS,
        )
        git = medians({"git": lambda: releases._read_git_commit(usda.parent)}, ROUNDS)["git"]

    count = frozen["attributes_captured"]
    print(f"release freeze and diff, {count} attributes over {len(LAYERS)} layers (median of {ROUNDS}, {sys.platform})")
    print(f"  freeze_release            {freeze['ours'] * 1e3:8.2f} ms   (of which git rev-parse {git * 1e3:.2f} ms)")
    print(f"  bare pxr reads and save   {freeze['bare'] * 1e3:8.2f} ms")
    print(f"  ratio                     {freeze['ours'] / freeze['bare']:8.2f}")
    print(f"  diff_releases             {compare['ours'] * 1e3:8.2f} ms")
    print(f"  bare pxr reads, compare   {compare['bare'] * 1e3:8.2f} ms")
    print(f"  ratio                     {compare['ours'] / compare['bare']:8.2f}")


if __name__ == "__main__":
    os.environ.pop("NODRIX_ROOT", None)
    main()
