"""KPI directions and display names from the file-backed registry, and what the module binds when it loads."""

from __future__ import annotations

import subprocess
import sys
from pathlib import Path
from typing import ClassVar

import pytest
import yaml

from gate_products import ok
from mutating import ClearsOnGet, ListedViews, clearing, fresh
from nodrix_platform.core import kpijudge, solver
from nodrix_platform.core.kpijudge import GatesMixin
from nodrix_platform.core.product import Product
from twin_workspace import write_registry

SAMPLE = Path(__file__).resolve().parents[2] / "examples" / "workspace"


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    return tmp_path


def test_directions_come_from_every_schema_later_ones_winning(workspace):
    write_registry(
        workspace,
        {
            "aero": {
                "kpis": {
                    "cd": {"direction": "minimize"},
                    "cl": {"unit": "-"},
                    "odd": ["not", "a", "mapping"],
                    "shared": {"direction": "minimize"},
                }
            },
            "dynamics": {"kpis": {"lateral_g": {"direction": "maximize"}, "shared": {"direction": "maximize"}}},
            "empty": {"kpis": {}},
            "thermal": {"kpis": None},
        },
    )
    assert GatesMixin()._kpi_directions() == {
        "cd": "minimize",
        "cl": "neutral",
        "shared": "maximize",
        "lateral_g": "maximize",
    }


def test_a_registry_that_cannot_list_its_schemas_leaves_every_kpi_neutral(workspace, monkeypatch):
    (workspace / "registry" / "domains").mkdir(parents=True)
    (workspace / "registry" / "domains" / "aero.yaml").write_text("kpis: {cd: [unclosed\n")
    assert GatesMixin()._kpi_directions() == {}

    def unreadable():
        raise OSError("registry unreadable")

    monkeypatch.setattr(solver, "get_domain_schemas", unreadable)
    monkeypatch.setattr(kpijudge, "get_kpi_display_name", str.upper)

    class Judged(GatesMixin):
        targets: ClassVar[dict] = {"cd_max": 0.3, "cd_nominal": 0.25}
        _vehicle: ClassVar[dict] = {}

    # Under "minimize" 0.28 would WARN; as neutral, only the bounds count.
    row = Judged().evaluate_gates({"aero": ok(cd=0.28)})["gates"][0]
    assert (row["status"], row["description"]) == ("PASS", "CD")


def test_only_ordinary_errors_of_the_registry_are_absorbed(monkeypatch):
    def interrupted():
        raise KeyboardInterrupt

    monkeypatch.setattr(solver, "get_domain_schemas", interrupted)
    with pytest.raises(KeyboardInterrupt):
        GatesMixin()._kpi_directions()


@pytest.mark.parametrize(
    "schemas, error",
    [
        (["aero"], AttributeError),  # no values()
        ({"aero": ["kpis"]}, AttributeError),  # a schema without a "kpis" lookup
        ({"aero": {"kpis": ["cd"]}}, AttributeError),  # "kpis" that cannot be walked
    ],
)
def test_malformed_schemas_raise(monkeypatch, schemas, error):
    monkeypatch.setattr(solver, "get_domain_schemas", lambda: schemas)
    with pytest.raises(error):
        GatesMixin()._kpi_directions()


def emptied_schemas():
    """The registry's schemas, listed by values(), emptied by reading the first one's KPIs (two of them: the
    walk over them takes the memory the emptied list let go of)."""
    aero = ClearsOnGet(kpis={"cd": {"direction": "minimize"}, "cl": {}})
    schemas = ListedViews({fresh("aero"): aero, fresh("dynamics"): {"kpis": {"g": {"direction": "maximize"}}}})
    clearing(schemas.value_list, aero)
    return schemas, {"cd": "minimize", "cl": "neutral", "g": "maximize"}


def emptied_kpis():
    """A schema's KPIs, listed by items(), emptied by reading the first one's direction."""
    cd = ClearsOnGet(direction="minimize")
    kpis = ListedViews({fresh("cd"): cd, fresh("cl"): {"direction": "maximize"}})
    clearing(kpis.item_list, cd)
    return {"aero": {"kpis": kpis}}, {"cd": "minimize", "cl": "maximize"}


@pytest.mark.parametrize("emptied", [emptied_schemas, emptied_kpis])
def test_a_registry_emptied_while_it_is_read_gives_every_direction(monkeypatch, emptied):
    schemas, directions = emptied()
    monkeypatch.setattr(solver, "get_domain_schemas", lambda: schemas)
    assert GatesMixin()._kpi_directions() == directions


def test_the_registry_is_bound_at_each_call(monkeypatch):
    monkeypatch.setattr(solver, "get_domain_schemas", lambda: {"a": {"kpis": {"x": {"direction": "maximize"}}}})
    assert GatesMixin()._kpi_directions() == {"x": "maximize"}
    monkeypatch.delattr(solver, "get_domain_schemas")
    with pytest.raises(AttributeError):
        GatesMixin()._kpi_directions()


@pytest.mark.parametrize(
    "removed",
    [("nodrix_platform.core.solver", "get_kpi_display_name"), ("nodrix_platform.schema", "_get_kpi")],
)
def test_loading_fails_with_import_error_when_a_binding_is_missing(removed):
    module, name = removed
    script = (
        f"import importlib; m = importlib.import_module({module!r}); delattr(m, {name!r})\n"
        "try:\n"
        "    import nodrix_platform.core.kpijudge\n"
        "except ImportError as err:\n"
        "    print(repr(err.__cause__))\n"
    )
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60, check=True)
    assert done.stdout.strip() == repr(AttributeError(f"module {module!r} has no attribute {name!r}"))


def test_sample_product_is_gated_with_the_registrys_directions_and_names(monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(SAMPLE))
    product = Product.load("aurora")
    report = product.evaluate_gates({"aero": ok(cd=0.27, cl=-0.05), "dynamics": ok(lateral_g=0.9)})
    rows = {row["kpi"]: row for row in report["gates"]}
    assert (rows["cd"]["status"], rows["cd"]["description"]) == ("WARN", "Drag coefficient")
    assert (rows["lateral_g"]["status"], rows["lateral_g"]["description"]) == ("PASS", "Peak lateral acceleration")
    assert report["all_passed"] is True


def test_directions_follow_a_registry_edit(workspace):
    write_registry(workspace, {"aero": {"kpis": {"cd": {"direction": "minimize"}}}})
    assert GatesMixin()._kpi_directions() == {"cd": "minimize"}
    path = workspace / "registry" / "domains" / "aero.yaml"
    path.write_text(yaml.safe_dump({"kpis": {"cd": {"direction": "maximize"}}}))
    assert GatesMixin()._kpi_directions() == {"cd": "maximize"}
