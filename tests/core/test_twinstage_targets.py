"""Derived design-intent targets, origin markers and hand-set targets."""

from __future__ import annotations

import pytest
from pxr import Sdf

from mutating import ClearsOnFloat, clearing, fresh
from nodrix_platform.core import twinstage
from twin_workspace import AERO, layer_attrs, write_registry, write_workspace_product


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    write_registry(tmp_path, {"aero": AERO})
    return tmp_path


def derive(usda, kpis, image=None, domain="aero", **options):
    provenance = None if image is None else {"solver_image": image}
    return twinstage.write_domain_results(
        usda, domain, kpis, provenance=provenance, save_target="design_intent", **options
    )


def targets(usda):
    return {name: value for name, (_, value) in layer_attrs(usda, "design_intent").items()}


@pytest.mark.parametrize(
    "direction, value, bounds",
    [
        ("minimize", 0, {"max": 0.01, "nominal": 0.0}),
        ("neutral", 0, {"min": -0.01, "nominal": 0.0, "max": 0.01}),
        ("maximize", -2.0, {"min": -2.2, "nominal": -2.0}),
        ("minimize", -2.0, {"max": -1.8, "nominal": -2.0}),
        ("Minimize", 5, {"min": 4.5, "nominal": 5.0, "max": 5.5}),
        (None, "0.5", {"min": 0.45, "nominal": 0.5, "max": 0.55}),
    ],
)
def test_bounds_follow_the_direction(workspace, direction, value, bounds):
    definition = {"usd_attr": "nodrix:current:k"} | ({} if direction is None else {"direction": direction})
    write_registry(
        workspace, {"probe": {"kpis": {"k": definition}, "history_prefix": "domain=probe", "source_prefix": "probe"}}
    )
    usda = write_workspace_product(workspace, layers={"design_intent": "double target_k_min = 99"})
    assert derive(usda, {"k": value}, "img1", domain="probe") == {"targets_written": 1, "kpis_written": 0}
    written = targets(usda)
    expected = {f"target_k_{suffix}": pytest.approx(v) for suffix, v in bounds.items()}
    expected.setdefault("target_k_min", 99.0)  # a bound the direction does not write keeps its value
    expected["nodrix:target_src:k"] = "img1"
    assert written == expected
    assert layer_attrs(usda, "design_intent")["target_k_nominal"][0] == "double"


@pytest.mark.parametrize(
    "hand_set, derived",
    [
        ("double nodrix:target:cd_min = 0.2", False),
        ("double nodrix:target:cd = 0.2", False),
        ("double nodrix:target:cda = 0.6", True),
        ("double target_cd_max = 0.9", True),
    ],
)
def test_a_refresh_leaves_hand_set_targets_alone(workspace, hand_set, derived):
    usda = write_workspace_product(workspace, layers={"design_intent": hand_set})
    counts = derive(usda, {"cd": 0.3}, "img1", only_missing_targets=True)
    assert counts["targets_written"] == int(derived)
    assert ("nodrix:target_src:cd" in targets(usda)) == derived
    if derived:
        assert targets(usda)["target_cd_max"] == pytest.approx(0.33)


def test_markers_record_each_image_change(workspace):
    usda = write_workspace_product(workspace)
    steps = [
        # (image, refresh only, targets written, marker afterwards)
        ("img1", True, 1, "img1"),
        ("img1", True, 0, "img1"),
        ("img2", True, 1, "img1|img2"),
        ("img2", False, 1, "img1|img2"),
        ("img1", False, 1, "img1|img2|img1"),
        (None, False, 1, "img1|img2|img1|"),
        (None, True, 0, "img1|img2|img1|"),
    ]
    for image, refresh, written, marker in steps:
        assert derive(usda, {"cd": 0.3}, image, only_missing_targets=refresh)["targets_written"] == written
        assert targets(usda)["nodrix:target_src:cd"] == marker


def test_an_empty_origin_does_not_survive_the_next_image(workspace):
    usda = write_workspace_product(workspace)
    derive(usda, {"cd": 0.3})
    assert targets(usda)["nodrix:target_src:cd"] == ""
    assert derive(usda, {"cd": 0.3}, only_missing_targets=True)["targets_written"] == 0
    derive(usda, {"cd": 0.3}, "img2", only_missing_targets=True)
    assert targets(usda)["nodrix:target_src:cd"] == "img2"


def test_unconverged_runs_derive_only_when_forced(workspace):
    usda = write_workspace_product(workspace)
    assert derive(usda, {"cd": 0.3}, "img1", only_missing_targets=True, converged=False)["targets_written"] == 0
    assert derive(usda, {"cd": 0.3}, "img1", converged=False)["targets_written"] == 1


def test_design_parameters_take_only_numbers(workspace):
    usda = write_workspace_product(workspace)
    params = {"mass": 1800, "name": "x", "active": True, "drag": 0.3}
    assert derive(usda, {}, "img1", product_params=params) == {"targets_written": 0, "kpis_written": 0}
    attrs = layer_attrs(usda, "design_intent")
    assert attrs == {"nodrix:product:mass": ("double", 1800.0), "nodrix:product:drag": ("double", 0.3)}


def test_design_parameters_emptied_while_they_are_read_are_each_written(workspace):
    usda = write_workspace_product(workspace)
    mass = ClearsOnFloat(1800)
    params = clearing({fresh("mass"): mass, fresh("drag"): 0.3}, mass)
    derive(usda, {}, "img1", product_params=params)
    attrs = layer_attrs(usda, "design_intent")
    assert attrs == {"nodrix:product:mass": ("double", 1800.0), "nodrix:product:drag": ("double", 0.3)}


def test_a_product_without_the_design_intent_layer_gets_its_targets_in_the_root(workspace):
    usda = write_workspace_product(workspace, layers={"prototype": ""})
    derive(usda, {"cl": 1.0}, "img1")
    assert layer_attrs(usda, None)["target_cl_max"] == ("double", pytest.approx(1.1))
    assert layer_attrs(usda, "prototype") == {}


def test_a_marker_of_another_value_type_refuses_a_refresh(workspace):
    usda = write_workspace_product(workspace, layers={"design_intent": "double nodrix:target_src:cd = 1"})
    before = (usda.parent / "layers" / "design_intent.usda").read_text()
    with pytest.raises(TypeError):
        derive(usda, {"cd": 0.3}, "img1", only_missing_targets=True)
    assert (usda.parent / "layers" / "design_intent.usda").read_text() == before


@pytest.mark.parametrize(
    "record, current",
    [
        (None, ""),
        ("", ""),
        ("img1", "img1"),
        ("a|b", "b"),
        ("img1|", ""),
        ("|img2", "img2"),
        ("a|\ud800", "\ud800"),
        ("\ud800|b", "b"),
        ("a|b\\|c", "c"),
        ("r\u00e9g|\U0001f600", "\U0001f600"),
    ],
    ids=ascii,
)
def test_target_src_current(record, current):
    assert twinstage.target_src_current(record) == current


@pytest.fixture
def prim_spec():
    layer = Sdf.Layer.CreateAnonymous()
    prim_spec = Sdf.CreatePrimInLayer(layer, "/car")
    yield prim_spec
    del layer


def add(prim_spec, name, value_type, value=None):
    attr = Sdf.AttributeSpec(prim_spec, name, value_type)
    if value is not None:
        attr.default = value


def test_layer_helpers_read_only_the_given_prim_spec(prim_spec):
    String, Double = Sdf.ValueTypeNames.String, Sdf.ValueTypeNames.Double  # noqa: N806 - USD's own names
    assert twinstage._layer_derived_target_image(prim_spec, "cd") is None
    add(prim_spec, "nodrix:target_src:cd", String, "img1|img2")
    add(prim_spec, "nodrix:target_src:cl", String)
    add(prim_spec, "nodrix:target:cda_max", Double, 0.7)
    assert twinstage._layer_derived_target_image(prim_spec, "cd") == "img2"
    assert twinstage._layer_derived_target_image(prim_spec, "cl") == ""
    assert not twinstage._layer_hand_set_target(prim_spec, "cd")
    assert twinstage._layer_hand_set_target(prim_spec, "cda")
    with pytest.raises(TypeError, match="Argument 'kpi_key' has incorrect type"):
        twinstage._layer_hand_set_target(prim_spec, 1)
    with pytest.raises(TypeError, match="Argument 'record' has incorrect type"):
        twinstage.target_src_current(["img1"])
