"""The results save: KPIs, status, provenance, source labels and a history
line in the save target's layer, read back through USD."""

from __future__ import annotations

import logging

import pytest
from pxr import Sdf

from nodrix_platform.core import twinstage
from twin_workspace import AERO, DYNAMICS, layer_attrs, write_registry, write_workspace_product

FINGERPRINT = "sha256:" + "0a1b2c3d4e5f" * 5 + "abcd"
PROVENANCE = {
    "fingerprint": FINGERPRINT,
    "solver_image": "registry.example/aero:1",
    "geometry": None,
    "mesh_cache": {"cells": 10},
    "solver_version": 2,
    "solver_cert": "verified",
    "timestamp": "2026-10-05T06:48:23+00:00",
    "attribution_job": ["a"],
    "not_run_level": "x",
}


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    write_registry(
        tmp_path,
        {"aero": AERO, "dynamics": DYNAMICS},
        {"demo": {"kpi_spec": {"kpis": []}}, "own": {"kpi_spec": {"kpis": ["drag", "cd"]}}},
    )
    return tmp_path


@pytest.fixture
def product(workspace):
    return write_workspace_product(workspace)


def save(usda, kpis=None, **options):
    return twinstage.write_domain_results(usda, "aero", {"cd": 0.281, "cl": -0.05} if kpis is None else kpis, **options)


def test_a_results_save_writes_every_part_of_the_run(product, caplog):
    caplog.set_level(logging.INFO, logger="nodrix_platform.core.twinstage")
    counts = save(
        product,
        solver="demo",
        provenance=dict(PROVENANCE, ai_authored=True),
        extra_meta={"timesteps_run": 400},
        assumptions={"air": {"value": 1.2}},
    )
    assert counts == {"kpis_written": 2, "targets_written": 0}
    assert list(counts) == ["kpis_written", "targets_written"]

    attrs = layer_attrs(product, "prototype")
    (line,) = attrs["resultsHistory"][1]
    stamp = line.split("|")[0]
    expected = {
        "nodrix:current:cd": ("double", 0.281),
        "nodrix:current:cl": ("double", -0.05),
        "lastUpdated": ("string", stamp),
        "lastModifiedBy": ("string", "Nodrix"),
        "simulationStatus": ("string", "COMPLETE"),
        "nodrix:aiAuthored": ("bool", True),
        "nodrix:provenance:fingerprint": ("string", FINGERPRINT),
        "nodrix:provenance:solver_image": ("string", "registry.example/aero:1"),
        "nodrix:provenance:solver_version": ("string", "2"),
        "nodrix:provenance:solver_cert": ("string", "verified"),
        "nodrix:provenance:timestamp": ("string", "2026-10-05T06:48:23+00:00"),
        "nodrix:provenance:cd": ("string", "aero:demo"),
        "nodrix:provenance:cl": ("string", "aero:demo"),
        "nodrix:provenance:last_updated": ("string", "derived"),
        "nodrix:provenance:last_modified_by": ("string", "derived"),
        "nodrix:provenance:simulation_status": ("string", "derived"),
        "resultsHistory": ("string[]", [line]),
    }
    assert attrs == expected
    fields = line.split("|")
    assert fields[1] == "domain=aero"
    assert fields[2].startswith("local=")
    assert fields[3].startswith("tz=")
    assert fields[4:] == ["cd=0.281000", "cl=-0.050000", "solver=demo", "timesteps_run=400", "run=0a1b2c3d4e5f"]
    assert stamp.endswith("+00:00")
    assert len(stamp) in (25, 32)
    assert caplog.messages == ["Wrote car results (domain=aero, KPIs=cd, cl, solver=demo, layer=prototype)"]


@pytest.mark.parametrize(
    "target, layers, written_in",
    [
        ("prototype", None, "prototype"),
        ("benchmark", None, "benchmark"),
        ("prototype", {"design_intent": ""}, None),
    ],
)
def test_the_save_target_picks_the_layer(workspace, target, layers, written_in):
    usda = write_workspace_product(workspace, layers=layers)
    save(usda, save_target=target)
    assert layer_attrs(usda, written_in)["nodrix:current:cd"] == ("double", 0.281)
    for stem in layers or ("prototype", "benchmark", "design_intent"):
        if stem != written_in:
            assert layer_attrs(usda, stem) == {}


@pytest.mark.parametrize("target, kpis_written", [("prototype", 0), ("benchmark", 2)])
def test_an_unconverged_run_keeps_its_values_out_of_the_prototype_only(product, target, kpis_written):
    counts = save(product, save_target=target, converged=False)
    assert counts["kpis_written"] == kpis_written
    attrs = layer_attrs(product, target)
    assert ("nodrix:current:cd" in attrs) == bool(kpis_written)
    assert attrs["simulationStatus"] == ("string", "COMPLETE")
    assert attrs["nodrix:provenance:cd"] == ("string", "aero")
    assert "|cd=0.281000|cl=-0.050000" in attrs["resultsHistory"][1][0]


def test_a_solver_with_its_own_kpi_list_replaces_the_schema_kpis(product):
    counts = save(product, {"drag": 410.5, "cl": 0.1}, solver="own")
    assert counts["kpis_written"] == 1
    attrs = layer_attrs(product, "prototype")
    assert attrs["nodrix:current:drag"] == ("double", 410.5)
    assert "nodrix:current:cl" not in attrs
    assert "nodrix:provenance:cl" not in attrs
    assert attrs["nodrix:provenance:drag"] == ("string", "aero:own")
    assert "|drag=410.500000|solver=own" in attrs["resultsHistory"][1][0]


def test_without_a_solver_the_label_is_the_bare_source_prefix(product, caplog):
    caplog.set_level(logging.INFO, logger="nodrix_platform.core.twinstage")
    save(product, {"cd": 0.3})
    attrs = layer_attrs(product, "prototype")
    assert attrs["nodrix:provenance:cd"] == ("string", "aero")
    assert "solver=" not in attrs["resultsHistory"][1][0]
    assert caplog.messages[-1].endswith("KPIs=cd, solver=unknown, layer=prototype)")


def test_a_kpi_key_that_is_not_text_is_logged_by_its_text_form(product, caplog):
    caplog.set_level(logging.INFO, logger="nodrix_platform.core.twinstage")
    assert save(product, {"cd": 0.3, 7: 1.0})["kpis_written"] == 1
    assert "KPIs=cd, 7," in caplog.messages[-1]


@pytest.mark.parametrize(
    "flag, marked",
    [
        (True, True),
        (1, True),
        (1.0, True),
        ("true", True),
        ("1", True),
        ("True", False),
        ("yes", False),
        (False, False),
        (None, False),
    ],
)
def test_ai_authorship_flag(product, flag, marked):
    save(product, provenance={"ai_authored": flag})
    assert ("nodrix:aiAuthored" in layer_attrs(product, "prototype")) == marked


def test_a_later_save_never_clears_ai_authorship_and_appends_a_line(product):
    save(product, provenance={"ai_authored": "true"})
    save(product, provenance={"ai_authored": False})
    attrs = layer_attrs(product, "prototype")
    assert attrs["nodrix:aiAuthored"] == ("bool", True)
    assert len(attrs["resultsHistory"][1]) == 2


def test_a_partial_kpi_mapping_is_saved(product):
    assert save(product, {"cl": 0.1})["kpis_written"] == 1


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda usda: save(usda, {"cm": 1.0, "cd": None}), ValueError, "Missing required KPI 'cd' for domain 'aero'"),
        (
            lambda usda: twinstage.write_domain_results(usda, "nope", {"cd": 1.0}),
            ValueError,
            "Unknown domain: nope. Valid: ['aero', 'dynamics']",
        ),
        (lambda usda: save(usda, {"cd": 0.3, "cl": "fast"}), ValueError, None),
        (lambda usda: save(usda, save_target="twin"), None, None),
        (
            lambda usda: (
                write_registry(
                    usda.parents[2],
                    {"probe": {"kpis": {"k": {}}, "history_prefix": "domain=probe", "source_prefix": "probe"}},
                )
                or twinstage.write_domain_results(usda, "probe", {"k": "fast"})
            ),
            KeyError,
            "'usd_attr'",
        ),
    ],
)
def test_failures_leave_the_layer_untouched(product, call, error, message):
    layer_file = product.parent / "layers" / "prototype.usda"
    before = layer_file.read_text()
    # A layer held elsewhere in the process must not keep half an edit either.
    held = Sdf.Layer.FindOrOpen(str(layer_file))
    if error is None:
        product.write_text(product.read_text().replace('def Xform "car"', 'def Xform "other"'))
        error, message = RuntimeError, "Prim /car not found in target layer"
    with pytest.raises(error) as caught:
        call(product)
    if message:
        assert str(caught.value) == message
    assert layer_file.read_text() == before
    assert not held.dirty
    assert held.GetPrimAtPath("/car").attributes.get("nodrix:current:cd") is None


def test_the_root_layer_takes_a_product_without_the_sublayer_and_no_prim_is_created(workspace):
    usda = write_workspace_product(workspace, layers={})
    save(usda, {"cd": 0.3})
    assert layer_attrs(usda, None)["nodrix:current:cd"] == ("double", 0.3)


class Mapping(dict):
    pass


@pytest.mark.parametrize(
    "changes, name, expected",
    [
        ({"domain": 1}, "domain", "str"),
        ({"kpis": Mapping(cd=1)}, "kpis", "dict"),
        ({"solver": None}, "solver", "str"),
        ({"provenance": []}, "provenance", "dict"),
        ({"assumptions": "x"}, "assumptions", "dict"),
        ({"extra_meta": Mapping()}, "extra_meta", "dict"),
        ({"save_target": None}, "save_target", "str"),
        ({"parameters": 1}, "parameters", "dict"),
        ({"product_params": ()}, "product_params", "dict"),
    ],
)
def test_arguments_are_checked_before_the_registry_is_asked(tmp_path, monkeypatch, changes, name, expected):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))  # an empty registry: asking it would fail otherwise
    args = {"usda_path": tmp_path / "x.usda", "domain": "aero", "kpis": {"cd": 1.0}} | changes
    with pytest.raises(TypeError) as caught:
        twinstage.write_domain_results(**args)
    got = type(changes[name]).__name__
    assert str(caught.value) == f"Argument '{name}' has incorrect type (expected {expected}, got {got})"
