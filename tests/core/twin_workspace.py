"""Small workspaces for the twin's write path: a file-backed registry and
products whose USD text the tests write themselves."""

from __future__ import annotations

from pathlib import Path

import yaml

import twin_files

AERO = {
    "kpis": {
        "cd": {"usd_attr": "nodrix:current:cd", "unit": "-", "direction": "minimize"},
        "cl": {"usd_attr": "nodrix:current:cl", "unit": "-", "direction": "neutral"},
    },
    "history_prefix": "domain=aero",
    "source_prefix": "aero",
    "extra_metadata": ["timesteps_run"],
}
DYNAMICS = {
    "kpis": {"lateral_g": {"usd_attr": "nodrix:current:lateral_g", "unit": "g", "direction": "maximize"}},
    "history_prefix": "domain=dynamics",
    "source_prefix": "dynamics",
}


def write_registry(root: Path, domains: dict, solvers: dict | None = None) -> None:
    """Registry files under ``root/registry`` for the given domains and solvers."""
    for kind, records in (("domains", domains), ("solvers", solvers or {})):
        folder = root / "registry" / kind
        folder.mkdir(parents=True, exist_ok=True)
        for name, record in records.items():
            (folder / f"{name}.yaml").write_text(yaml.safe_dump(record, sort_keys=False), encoding="utf-8")


def write_workspace_product(
    root: Path, name: str = "car", layers: dict[str, str] | None = None, body: str = ""
) -> Path:
    """``products/<name>/<name>.usda`` with one sublayer per entry of ``layers``
    (stem -> text inside the layer's ``over`` of the product prim; by default an
    empty prototype, benchmark and design_intent); ``body`` goes inside the
    root's own product prim. Returns the root file."""
    if layers is None:
        layers = {"prototype": "", "benchmark": "", "design_intent": ""}
    return twin_files.write_product(root / "products", name, root_body=body, layers=layers)


def layer_attrs(usda: Path, stem: str | None, prim: str = "/car") -> dict:
    """Attribute name -> (value type name, value) of the product prim in the
    layer ``stem`` (the root layer for None), read afresh from disk; string
    arrays come back as lists."""
    from pxr import Sdf

    path = usda if stem is None else usda.parent / "layers" / f"{stem}.usda"
    layer = Sdf.Layer.OpenAsAnonymous(str(path))
    product = layer.GetPrimAtPath(prim)
    out = {}
    for attr in product.attributes:
        value = attr.default
        out[attr.name] = (str(attr.typeName), list(value) if str(attr.typeName) == "string[]" else value)
    return out
