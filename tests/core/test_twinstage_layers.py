"""Sublayer lookup by stem, the canonical sublayer order and product names."""

import logging
import os
from pathlib import Path

import pytest
from pxr import Sdf, Usd

from nodrix_platform.core import twinstage


def root_with(tmp_path, sublayers, make_files=True):
    root = tmp_path / "car" / "car.usda"
    root.parent.mkdir(parents=True, exist_ok=True)
    listed = ", ".join(f"@{p}@" for p in sublayers)
    root.write_text(
        f'#usda 1.0\n(\n    defaultPrim = "car"\n    subLayers = [{listed}]\n)\n\ndef Xform "car"\n{{\n}}\n'
    )
    for p in sublayers if make_files else ():
        path = root.parent / p
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(f'#usda 1.0\n(\n    doc = "{p}"\n)\n')
    return root


def sublayers(root):
    layer = Sdf.Layer.OpenAsAnonymous(str(root))
    return list(layer.subLayerPaths)


@pytest.mark.parametrize(
    "before, after",
    [
        (
            ["layers/design_intent.usda", "layers/prototype.usda", "layers/twin.usda"],
            ["layers/twin.usda", "layers/prototype.usda", "layers/design_intent.usda"],
        ),
        (
            [
                "layers/design_intent.usda",
                "layers/imported/peer_a.usda",
                "layers/session/user1.usda",
                "layers/benchmark.usda",
            ],
            [
                "layers/benchmark.usda",
                "layers/session/user1.usda",
                "layers/design_intent.usda",
                "layers/imported/peer_a.usda",
            ],
        ),
        # The stem decides before the session test; backslashes are not session paths.
        (
            ["layers\\session\\u.usda", "layers/session/prototype.usda", "layers/manufacturing.usda"],
            ["layers/manufacturing.usda", "layers/session/prototype.usda", "layers\\session\\u.usda"],
        ),
        # Two entries with one canonical stem both stay, in their old order.
        (
            ["layers/design_intent.usda", "b/prototype.usda", "a/prototype.usda"],
            ["b/prototype.usda", "a/prototype.usda", "layers/design_intent.usda"],
        ),
    ],
)
def test_reorder(tmp_path, caplog, before, after):
    root = root_with(tmp_path, before, make_files=False)
    with caplog.at_level(logging.INFO, logger="nodrix_platform.core.twinstage"):
        assert twinstage.ensure_canonical_layer_order(root) is True
    assert sublayers(root) == after
    assert [r.getMessage() for r in caplog.records] == [f"Reordered sublayers of car.usda: {after}"]


def test_canonical_list_is_left_untouched(tmp_path, caplog):
    root = root_with(
        tmp_path, ["layers/twin.usda", "layers/prototype.usda", "layers/design_intent.usda"], make_files=False
    )
    os.utime(root, (1_000_000, 1_000_000))
    with caplog.at_level(logging.INFO):
        assert twinstage.ensure_canonical_layer_order(str(root)) is False
    assert root.stat().st_mtime == 1_000_000
    assert not caplog.records


def test_reorder_refuses_quietly(tmp_path):
    assert twinstage.ensure_canonical_layer_order(tmp_path / "missing.usda") is False
    assert twinstage.ensure_canonical_layer_order(root_with(tmp_path, [])) is False
    assert twinstage.ensure_canonical_layer_order(tmp_path) is False


def test_canonical_order_constant():
    assert twinstage._CANONICAL_SUBLAYER_ORDER == ("twin", "manufacturing", "prototype", "benchmark", "design_intent")


@pytest.mark.parametrize(
    "listed, name, expected_doc",
    [
        (["layers/prototype.usda", "other/prototype.usda"], "prototype", "layers/prototype.usda"),
        (["layers/prototype.old.usda"], "prototype", "layers/prototype.old.usda"),
        (["layers/Prototype.usda"], "prototype", None),
        (["layers/prototype.usda"], "benchmark", None),
        (["layers/imported/peer_a.usda"], "peer_a", "layers/imported/peer_a.usda"),
    ],
)
def test_find_layer_by_stem(tmp_path, monkeypatch, listed, name, expected_doc):
    root = root_with(tmp_path, listed)
    stage = Usd.Stage.Open(str(root))
    monkeypatch.chdir(tmp_path)  # relative entries resolve against the root file, not the cwd
    layer = twinstage._find_layer_by_name(stage, name=name)
    assert (layer.documentation if layer else None) == expected_doc


def test_find_layer_missing_file_gives_no_layer(tmp_path):
    root = root_with(tmp_path, ["layers/prototype.usda"], make_files=False)
    stage = Usd.Stage.Open(str(root))
    assert twinstage._find_layer_by_name(stage, "prototype") is None


def test_find_layer_name_must_be_text(tmp_path):
    stage = Usd.Stage.Open(str(root_with(tmp_path, [])))
    with pytest.raises(TypeError, match=r"^Argument 'name' has incorrect type \(expected str, got int\)$"):
        twinstage._find_layer_by_name(stage, 3)


@pytest.mark.parametrize(
    "path, expected",
    [("products/car/car.usda", "car"), (Path("/x/y/z.usda"), "y"), ("car.usda", ""), ("/car.usda", "")],
)
def test_product_name_from_path(path, expected):
    assert twinstage.product_name_from_path(path) == expected


def test_product_name_requires_an_argument():
    with pytest.raises(TypeError):
        twinstage.product_name_from_path()
