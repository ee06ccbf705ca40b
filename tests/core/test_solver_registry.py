"""The minimal host's file-backed solver registry, and the KPI lookup in result mappings."""

from __future__ import annotations

from pathlib import Path

import pytest

from nodrix_platform import schema
from nodrix_platform.core import solver
from twin_workspace import write_registry

SAMPLE = Path(__file__).resolve().parents[2] / "examples" / "workspace"

DOMAINS = {
    "aero": {
        "kpis": {"cd": {"direction": "minimize", "display_name": "Drag coefficient"}, "cl": {}},
        "default_solver": "cfd-fine",
    },
    "dynamics": {"kpis": {"lateral_g": {"direction": "maximize"}, "cd": {}, "speed_max": {}}},
    "thermal": {"kpis": {}},
}
SOLVERS = {
    "cfd": {
        "name": "CFD",
        "image": "reg/cfd:1",
        "domain": "aero",
        "scope": {"products": []},
        "inputs": {
            "timesteps": {"type": "integer", "default": 500},
            "mesh": {"type": "file", "default": "m.stl"},
            "speed_kmh": {"type": "number", "default": 120},
            "note": {"type": "string"},
        },
        "tests": {"quick": {"overrides": {"timesteps": 50}}, "highway": {"overrides": {"speed_kmh": 130}}},
        "products": {"suv": {"inputs": {"timesteps": 800}, "tests": {"towing": {"overrides": {"mass": 3500}}}}},
    },
    "cfd-fine": {"name": "CFD fine", "image": "", "domains": ["aero", "dynamics"], "scope": {"products": ["suv"]}},
    "multi": {
        "name": "Multi",
        "domain": "aero",
        "scope": {"products": ["van"]},
        "products": {"van": {"domain": "dynamics"}},
    },
    "orphan": {"name": "Orphan"},
}


@pytest.fixture
def registry(tmp_path, monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    write_registry(tmp_path, DOMAINS, SOLVERS)
    return tmp_path


@pytest.mark.parametrize(
    "key, domains",
    [
        ("cd", {"aero", "dynamics"}),
        ("cd_min", {"aero", "dynamics"}),
        ("cd_nominal", {"aero", "dynamics"}),
        ("cl_max", {"aero"}),
        ("speed_max", {"dynamics"}),  # a KPI whose own key ends in a range suffix
        ("speed_max_min", {"dynamics"}),
        ("cd_tol", set()),
        ("_min", set()),
        ("mass", set()),
        ("usd_file", set()),
        (3, set()),
    ],
)
@pytest.mark.usefixtures("registry")
def test_kpi_domains(key, domains):
    assert solver.get_kpi_domains(key) == domains


@pytest.mark.usefixtures("registry")
def test_display_names_fall_back_to_the_key():
    assert solver.get_kpi_display_name("cd") == "Drag coefficient"
    assert solver.get_kpi_display_name("lateral_g") == "lateral_g"


@pytest.mark.usefixtures("registry")
def test_solvers_serving_a_product():
    records = {r["alias"]: r["domain"] for r in solver.get_solvers_for_product("suv")}
    assert records == {"cfd": "aero", "cfd-fine": "aero"}
    assert {r["alias"]: r["domain"] for r in solver.get_solvers_for_product("van")} == {
        "cfd": "aero",
        "multi": "dynamics",
    }
    assert solver.get_solvers_for_product("suv")[0]["name"] == "CFD"


@pytest.mark.parametrize(
    "domain, alias", [("aero", "cfd-fine"), ("dynamics", "cfd-fine"), ("thermal", None), ("x", None)]
)
@pytest.mark.usefixtures("registry")
def test_default_solver_of_a_domain(domain, alias):
    default = solver.default_solver_for(domain)
    if alias is None:
        assert default is None
    else:
        assert (default["domain_alias"], default["domain"], default["name"]) == (alias, domain, "CFD fine")


def test_a_schema_default_the_domain_does_not_run_falls_back_to_the_first_solver(registry):
    write_registry(registry, {"aero": {**DOMAINS["aero"], "default_solver": "orphan"}})
    assert solver.default_solver_for("aero")["domain_alias"] == "cfd"


@pytest.mark.usefixtures("registry")
def test_list_domains():
    assert solver.list_domains() == [
        {
            "domain": "aero",
            "kpis": ["cd", "cl"],
            "status": "available",
            "solvers": ["cfd", "cfd-fine", "multi"],
            "default_solver": "cfd-fine",
        },
        {
            "domain": "dynamics",
            "kpis": ["lateral_g", "cd", "speed_max"],
            "status": "available",
            "solvers": ["cfd-fine"],
            "default_solver": "cfd-fine",
        },
        {"domain": "thermal", "kpis": [], "status": "no solver", "solvers": [], "default_solver": None},
    ]


@pytest.mark.usefixtures("registry")
def test_solver_lists():
    assert solver.all_solver_aliases() == ["cfd", "cfd-fine", "multi", "orphan"]
    assert {alias: r["domains"] for alias, r in solver._all_enriched().items()} == {
        "cfd": ["aero"],
        "cfd-fine": ["aero", "dynamics"],
        "multi": ["aero"],
        "orphan": [],
    }
    assert solver._all_solvers()["cfd"]["image"] == "reg/cfd:1"
    assert solver.get_solver_config("auto") is None
    assert solver.get_solver_config("../x") is None


def test_a_registry_file_that_is_no_mapping_is_not_a_record(registry):
    (registry / "registry" / "solvers" / "broken.yaml").write_text("- a list\n")
    (registry / "registry" / "domains" / "broken.yaml").write_text("just text\n")
    assert "broken" not in solver.all_solver_aliases()
    assert "broken" not in solver.get_domain_schemas()


@pytest.mark.usefixtures("registry")
def test_inputs_with_the_products_own_defaults():
    assert solver.get_solver_inputs("cfd", product_name="suv")["timesteps"]["default"] == 800
    assert solver.get_solver_inputs("cfd", product_name="van")["timesteps"] == {"type": "integer", "default": 500}
    assert solver.get_solver_inputs("cfd-fine", product_name="suv") == {}
    assert solver.get_solver_inputs("nope", product_name="suv") is None


@pytest.mark.usefixtures("registry")
def test_merge_takes_defaults_then_whitelisted_design_attributes_then_overrides():
    vehicle = {"mass": 1800, "speed_kmh": 100, "cd": 0.31, "name": "suv", "segment": "D", "tags": ["x"]}
    merged = solver.merge_solver_inputs(
        vehicle,
        "cfd",
        {"nprocs": 4, "timesteps": 10},
        product_name="suv",
        design_keys={"mass", "speed_kmh", "segment", "tags", "absent"},
    )
    assert merged == {"timesteps": 10, "mesh": "m.stl", "speed_kmh": 100, "mass": 1800, "segment": "D", "nprocs": 4}
    assert solver.merge_solver_inputs(vehicle, "cfd", {}, product_name="suv", design_keys=None) == {
        "timesteps": 800,
        "mesh": "m.stl",
        "speed_kmh": 120,
    }
    with pytest.raises(TypeError):
        solver.merge_solver_inputs(vehicle, "cfd", {}, "suv", None)


def test_file_inputs_are_taken_from_the_product_directory(registry):
    assert solver.collect_file_inputs({"mesh": "m.stl", "note": "x"}, "cfd", "suv") == {
        "mesh": str(registry / "products" / "suv" / "m.stl")
    }
    assert solver.collect_file_inputs({"mesh": "/abs/m.stl"}, "cfd", "suv") == {"mesh": "/abs/m.stl"}
    assert solver.collect_file_inputs({"mesh": ""}, "cfd", "suv") == {}
    assert solver.collect_file_inputs({"mesh": "m.stl"}, "nope", "suv") == {}


@pytest.mark.usefixtures("registry")
def test_tests_and_presets():
    assert solver.get_solver_tests("cfd") == ["highway", "quick"]
    assert solver.get_solver_tests("cfd", product_name="suv") == ["highway", "quick", "towing"]
    assert solver.get_solver_tests("cfd-fine") == []
    assert solver.get_solver_tests("nope") == []
    assert solver.resolve_test_preset("cfd", "quick", product_name="van") == ({"timesteps": 50}, None)
    assert solver.resolve_test_preset("cfd", "towing", product_name="suv") == ({"mass": 3500}, None)
    assert solver.resolve_test_preset("cfd", "towing", product_name="van") == (
        None,
        "Solver 'cfd' declares no test 'towing' (declared: highway, quick)",
    )
    assert solver.resolve_test_preset("cfd-fine", "quick", product_name="") == (
        None,
        "Solver 'cfd-fine' declares no test 'quick' (declared: none)",
    )
    assert solver.resolve_test_preset("nope", "quick", product_name="suv") == (None, "Unknown solver 'nope'")


@pytest.mark.usefixtures("registry")
def test_a_preset_is_a_copy():
    preset, _ = solver.resolve_test_preset("cfd", "quick", product_name="suv")
    preset["timesteps"] = 1
    assert solver.resolve_test_preset("cfd", "quick", product_name="suv")[0] == {"timesteps": 50}


@pytest.mark.parametrize("image, exit_code, available", [("reg/cfd:1", 0, True), ("reg/cfd:1", 1, False)])
def test_image_availability_asks_the_container_engine(fake_tools, image, exit_code, available):
    fake_tools.add("docker", code=exit_code)
    assert solver._image_available_locally(image) is available
    assert fake_tools.calls("docker") == [f"image inspect {image}"]
    assert fake_tools.timeouts == [solver.IMAGE_QUERY_TIMEOUT_SECONDS]


@pytest.mark.parametrize("image", ["", "--help", None])
def test_image_names_that_are_no_image_are_not_asked_about(fake_tools, image):
    fake_tools.add("docker")
    assert solver._image_available_locally(image) is False
    assert fake_tools.calls("docker") == []


def test_no_container_engine_or_a_hung_one_means_not_available(fake_tools):
    assert solver._image_available_locally("reg/cfd:1") is False
    fake_tools.add("docker", hang=True)
    assert solver._image_available_locally("reg/cfd:1") is False


def test_the_sample_workspace_answers_every_operation(monkeypatch):
    monkeypatch.setenv("NODRIX_ROOT", str(SAMPLE))
    assert solver.get_kpi_domains("cd_min") == {"aero"}
    assert solver.get_kpi_display_name("roll_angle_deg") == "Peak roll angle"
    assert [r["alias"] for r in solver.get_solvers_for_product("aurora")] == ["aero-estimate", "dynamics-estimate"]
    assert solver.default_solver_for("dynamics")["domain_alias"] == "dynamics-estimate"
    assert [d["default_solver"] for d in solver.list_domains()] == ["aero-estimate", "dynamics-estimate"]
    assert solver._all_enriched()["aero-estimate"]["domains"] == ["aero"]
    assert "timesteps" in solver.get_solver_inputs("aero-estimate", product_name="aurora")
    assert "iterations" in solver.get_solver_inputs("dynamics-estimate", product_name="aurora")
    assert all(solver.get_solver_tests(alias) for alias in solver.all_solver_aliases())
    preset, _ = solver.resolve_test_preset("dynamics-estimate", "sweeper", product_name="aurora")
    assert preset["manoeuvre"] == "sweeper"
    merged = solver.merge_solver_inputs(
        {"mass": 1850.0, "cd": 0.3},
        "dynamics-estimate",
        {"manoeuvre": "sweeper"},
        product_name="aurora",
        design_keys={"mass"},
    )
    assert merged == {"manoeuvre": "sweeper", "speed_kmh": 80, "iterations": 50, "mass": 1850.0}


@pytest.mark.parametrize(
    "result, key, value",
    [
        ({"cd": 0.3}, "cd", 0.3),
        ({"CD": 0.3}, "cd", 0.3),
        ({"Cd": "0.3"}, "cD", "0.3"),
        ({"cd": 0.2, "CD": 0.3}, "CD", 0.3),  # an exact match wins
        ({"cd": None, "CD": 0.3}, "cd", 0.3),
        ({"cd": True}, "cd", None),  # a truth value is no KPI value
        ({"cd": {"value": 0.3}}, "cd", None),
        ({"cl": 0.3, 1: 2}, "cd", None),
    ],
)
def test_kpi_lookup_in_a_result(result, key, value):
    assert schema._get_kpi(result, key) == value
