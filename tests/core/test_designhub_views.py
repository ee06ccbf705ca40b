"""The product's domains, targets, current results and benchmarks, as the file-backed registry places its KPIs."""

from __future__ import annotations

from pathlib import Path

import pytest

from gate_products import ok
from mutating import ClearsOnItem, ListedViews, clearing, fresh
from nodrix_platform.core import designhub, solver
from nodrix_platform.core.designhub import DesignHub, _kpi_in_domains
from nodrix_platform.core.product import Product
from twin_workspace import write_registry

ROOT = Path("/w/products/suv/suv.usda")
AERO = {"kpis": {"cd": {"direction": "minimize"}, "cl": {"direction": "neutral"}}}
DYNAMICS = {"kpis": {"lateral_g": {"direction": "maximize"}}}
THERMAL = {"kpis": {"cabin_c": {"direction": "neutral"}}}
SOLVERS = {
    "cfd": {"name": "CFD", "domain": "aero", "scope": {"products": []}},
    "cfd-fine": {"name": "CFD fine", "domain": "aero", "scope": {"products": ["suv", "van"]}},
    "handling": {"name": "Handling", "domain": "dynamics", "scope": {"products": ["suv"]}},
    "cabin": {"name": "Cabin", "domain": "thermal", "scope": {"products": ["van"]}},
}


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    """A registry with aero and dynamics solvers for suv; thermal only for van."""
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    write_registry(tmp_path, {"aero": AERO, "dynamics": DYNAMICS, "thermal": THERMAL}, SOLVERS)
    return tmp_path


def product(vehicle, name="suv"):
    return DesignHub(Path(f"/w/products/{name}/{name}.usda"), vehicle)


@pytest.mark.usefixtures("workspace")
def test_available_domains_are_the_product_solvers_domains():
    assert product({}).available_domains() == ["aero", "dynamics"]
    assert product({}).has_range_competitiveness is True
    assert product({}, "van").available_domains() == ["aero", "thermal"]


def test_a_product_no_solver_declares(workspace):
    for alias in ("cfd", "cfd-fine"):
        (workspace / "registry" / "solvers" / f"{alias}.yaml").unlink()
    lonely = product({"target_cd": 0.3, "target_cd_tol": 0.02, "cd": 0.3}, "truck")
    assert lonely.available_domains() == []
    assert lonely.has_range_competitiveness is False
    assert lonely.targets == {"target_cd_tol": 0.02}
    assert lonely.current == {}


@pytest.mark.parametrize(
    "attributes, targets",
    [
        ({"target_cd": 0.3, "target_cd_min": 0.25, "target_cd_max": 0.35}, {"cd": 0.3, "cd_min": 0.25, "cd_max": 0.35}),
        ({"target_cd_min": 0.25, "target_cd_max": 0.35}, {"cd_min": 0.25, "cd_max": 0.35, "cd": (0.25 + 0.35) / 2}),
        ({"target_cd_nominal": 0.31, "target_cd_min": 0.2}, {"cd_nominal": 0.31, "cd_min": 0.2, "cd": 0.31}),
        ({"target_cd_min": 0.2}, {"cd_min": 0.2}),
        (
            {"target_cd_nominal": 0.0, "target_cd_min": -1.0, "target_cd_max": 1.0},
            {"cd_nominal": 0.0, "cd_min": -1.0, "cd_max": 1.0, "cd": 0.0},
        ),
        ({"target_cabin_c": 21.0, "target_cabin_c_tol": 1.5}, {"target_cabin_c_tol": 1.5}),  # not this product's
        ({"target_tol": 0.1, "target_cd_tol": None}, {"target_tol": 0.1}),
        (
            {"target_cd": None, "target_cl": "0.3", "target_lateral_g_max": True, "target_mass": 1800},
            {"cl": 0.3, "lateral_g_max": 1.0},
        ),
        ({"target_": 0.3, "cd_target": 0.3, "nodrix_target_cd": 0.3}, {}),
        (
            {"target_cd_tol": 0.02, "target_cl_max": 1, "target_cd_min": 0.2},
            {"cl_max": 1.0, "cd_min": 0.2, "target_cd_tol": 0.02},
        ),
    ],
)
@pytest.mark.usefixtures("workspace")
def test_targets(attributes, targets):
    got = product(attributes).targets
    assert got == targets
    assert list(got) == list(targets)
    assert all(type(value) is float for value in got.values())


@pytest.mark.usefixtures("workspace")
def test_a_target_that_is_no_number_fails_the_read():
    with pytest.raises(ValueError, match=r"^could not convert string to float: 'abc'$"):
        product({"target_cd": "abc"}).targets


@pytest.mark.usefixtures("workspace")
def test_a_key_the_registry_does_not_place_is_dropped(monkeypatch):
    monkeypatch.setattr(solver, "get_kpi_domains", lambda key: {"aero"} if key == "cd" else set())
    assert product({"target_cd_min": 0.2, "target_cd_max": 0.4}).targets == {}
    assert product({"target_cd_min": 0.2, "target_cd": 0.3}).targets == {"cd": 0.3}


@pytest.mark.usefixtures("workspace")
def test_the_registry_is_asked_once_per_candidate_key(monkeypatch):
    asked = []
    real = solver.get_kpi_domains
    monkeypatch.setattr(solver, "get_kpi_domains", lambda key: asked.append(key) or real(key))
    attributes = {
        "target_cd": 0.3,
        "target_cd_tol": 0.02,
        "target_cl": None,
        "cd": 0.31,
        "cd_min": 0.2,
        "benchmark_cd": 0.29,
        "product_x": 1,
        "mass": None,
        "usd_file": "/w/x.usda",
    }
    item = product(attributes)
    item.targets
    assert asked == ["cd"]
    asked.clear()
    item.current
    assert asked == ["cd", "mass", "usd_file"]


@pytest.mark.usefixtures("workspace")
def test_current_results_are_the_placed_kpis_as_stored():
    attributes = {
        "cd": 0.31,
        "cd_min": 0.2,
        "target_cd": 0.3,
        "mass": 1800,
        "usd_file": "/w/x.usda",
        "lateral_g": 1,
        "cl": None,
        "cabin_c": 20.0,
        "benchmark_cd": 0.29,
        "product_cd": 0.1,
        "_design_keys": {"mass"},
    }
    assert product(attributes).current == {"cd": 0.31, "lateral_g": 1}


@pytest.mark.usefixtures("workspace")
def test_benchmarks_keep_every_benchmark_key_none_included():
    attributes = {"benchmark_cd": 0.29, "benchmark_note": None, "cd": 0.3, "benchmark_": 1}
    assert product(attributes).benchmarks == {"cd": 0.29, "note": None, "": 1}


def test_benchmarks_of_attributes_emptied_while_their_entries_are_read():
    # A mapping whose items() hands out its own list, which alone holds entries that empty it as they are unpacked.
    attributes = ListedViews({})
    attributes.item_list = [ClearsOnItem((fresh("benchmark_cd"), 0.29)), ClearsOnItem((fresh("benchmark_cl"), -0.1))]
    clearing(attributes.item_list, *attributes.item_list)
    item = product({})
    item._vehicle = attributes
    assert item.benchmarks == {"cd": 0.29, "cl": -0.1}


def test_views_follow_a_registry_edit(workspace):
    item = product({"target_lateral_g_min": 0.8, "lateral_g": 0.9})
    assert item.targets == {"lateral_g_min": 0.8}
    (workspace / "registry" / "solvers" / "handling.yaml").unlink()
    assert item.targets == {}
    assert item.current == {}


@pytest.mark.usefixtures("workspace")
def test_a_solver_record_without_a_domain_raises(monkeypatch):
    monkeypatch.setattr(designhub, "get_solvers_for_product", lambda _name: [{"alias": "x"}])
    with pytest.raises(KeyError):
        product({"target_cd": 0.3}).targets


@pytest.mark.parametrize(
    "kpi_key, available, placed",
    [
        ("cd", {"aero"}, True),
        ("cd_max", {"thermal", "aero"}, True),
        ("cd", {"dynamics"}, False),
        ("mass", {"aero"}, False),
        ("cd", set(), False),
    ],
)
@pytest.mark.usefixtures("workspace")
def test_kpi_in_domains(kpi_key, available, placed):
    assert _kpi_in_domains(kpi_key, available) is placed


@pytest.mark.parametrize(
    "args, message",
    [
        ((1, {"aero"}), "Argument 'kpi_key' has incorrect type (expected str, got int)"),
        (("cd", ["aero"]), "Argument 'available' has incorrect type (expected set, got list)"),
        (("cd", frozenset({"aero"})), "Argument 'available' has incorrect type (expected set, got frozenset)"),
    ],
)
def test_kpi_in_domains_refusals(args, message):
    with pytest.raises(TypeError) as caught:
        _kpi_in_domains(*args)
    assert str(caught.value) == message


class NarrowTargets(Product):
    """A product class that supplies its own targets and domains."""

    @property
    def targets(self):
        return {"cd_max": 0.25}

    def available_domains(self):
        return ["dynamics"]


@pytest.mark.usefixtures("workspace")
def test_a_subclass_that_replaces_members_is_honoured():
    item = NarrowTargets(ROOT, {"target_cd_max": 0.4, "lateral_g": 0.9, "cd": 0.3})
    assert item.current == {"lateral_g": 0.9}
    assert item.has_range_competitiveness is False
    report = item.evaluate_gates({"aero": ok(cd=0.3)})
    assert [(row["kpi"], row["status"], row["target_max"]) for row in report["gates"]] == [("cd", "FAIL", 0.25)]
    assert repr(item) == "Nodrix(suv, cd_target=None)"


@pytest.mark.usefixtures("workspace")
def test_the_product_facade_feeds_the_gates():
    item = Product(ROOT, {"target_cd_min": 0.2, "target_cd_max": 0.3, "target_lateral_g": 0.8, "target_cabin_c": 21.0})
    assert item.targets == {"cd_min": 0.2, "cd_max": 0.3, "lateral_g": 0.8, "cd": 0.25}
    report = item.evaluate_gates({"aero": ok(cd=0.31), "dynamics": ok(lateral_g=0.85, cabin_c=20.0)})
    # cabin_c: a single target read straight from the flat attributes, though no solver of suv declares it.
    assert [(row["kpi"], row["status"]) for row in report["gates"]] == [
        ("cabin_c", "SKIPPED"),
        ("cd", "FAIL"),
        ("lateral_g", "PASS"),
    ]
    assert repr(item) == "Nodrix(suv, cd_target=0.25)"
