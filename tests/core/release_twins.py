"""Product twins for the release tests, inside a workspace that the releases
module sees as its root, with no git program on the search path unless a test
puts one there."""

from __future__ import annotations

from pathlib import Path

import pytest

import twin_files
from nodrix_platform.core import releases

DESIGN = 'double nodrix:product:mass = 1850 (\n    doc = "curb mass"\n)\nstring nodrix:product:segment = "D"'


@pytest.fixture
def workspace(tmp_path, monkeypatch) -> Path:
    root = tmp_path / "ws"
    root.mkdir()
    monkeypatch.setattr(releases, "workspace_root", lambda: root)
    monkeypatch.setenv("PATH", str(tmp_path / "no-programs"))
    return root


def product(workspace: Path, name: str = "car", *, body: str = "", layers=None, default_prim: bool = True) -> Path:
    """`products/<name>/<name>.usda` in the workspace; `layers` maps a sublayer
    stem to the body of its `over` of the product prim (None: no product prim)."""
    return twin_files.write_product(
        workspace / "products", name, root_body=body, layers={} if layers is None else layers, default_prim=default_prim
    )


def set_layer_attr(root: Path, stem: str, name: str, type_name, value) -> None:
    """Author `name` on the product prim of one sublayer (the root layer for None) and save it."""
    from pxr import Sdf

    path = root if stem is None else root.parent / "layers" / f"{stem}.usda"
    layer = Sdf.Layer.FindOrOpen(str(path))
    prim = layer.GetPrimAtPath("/" + root.stem)
    attr_spec = prim.attributes[name] if name in prim.attributes else Sdf.AttributeSpec(prim, name, type_name)
    attr_spec.default = value
    layer.Save()


def remove_layer_attr(root: Path, stem: str, name: str) -> None:
    from pxr import Sdf

    layer = Sdf.Layer.FindOrOpen(str(root.parent / "layers" / f"{stem}.usda"))
    prim = layer.GetPrimAtPath("/" + root.stem)
    prim.RemoveProperty(prim.attributes[name])
    layer.Save()
