"""The aerodynamic tool map: its tools, their schemas word for word, and the
solver wording built from the registered summaries."""

from __future__ import annotations

import json
from types import SimpleNamespace

import pytest

from agent_fakes import ScriptedProduct
from nodrix_platform.agent_tools import aero

STEPS = (
    "Total simulation steps/iterations. Lower = faster, less converged. Default (0) uses the solver default. "
    "Use when the brief asks for fewer steps (e.g. '2000 steps', '100 iterations', 'quick run')."
)
TEST = "Named scenario test declared by the solver (see `nodrix tests list`). Omit for solver defaults."
ASSESS = "Evaluate the last simulation against design_intent targets. No parameters — reads from platform result store."
RANGE = (
    "Analyse range competitiveness vs benchmarked competitors. No parameters — reads Cd from most recent simulation."
)
THREE = [
    {"alias": "gpu-cfd", "name": "GPU CFD", "gpu": True, "kind": "cfd", "differentiable": True},
    {"alias": "rans", "name": "RANS", "kind": "surrogate"},
    {"alias": "ml", "name": "Neural", "gpu": True, "kind": "ml"},
]


def no_parameters(name, description):
    return {
        "type": "function",
        "function": {"name": name, "description": description, "parameters": {"type": "object", "properties": {}}},
    }


def test_three_solvers_give_the_three_schemas_word_for_word(ctx):
    tools = aero.register(ctx, THREE)

    assert list(tools) == ["run_simulation", "assess_aerodynamic_targets", "get_range_competitiveness"]
    assert all(list(entry) == ["fn", "schema"] for entry in tools.values())
    schemas = {name: entry["schema"] for name, entry in tools.items()}
    assert schemas == {
        "run_simulation": {
            "type": "function",
            "function": {
                "name": "run_simulation",
                "description": "Run CFD simulation. Choose solver based on the brief: "
                "'gpu-cfd' for GPU CFD (fast GPU); "
                "'rans' for RANS; 'ml' for Neural (fast GPU) (instant surrogate). "
                "Returns Cd, Cl, CmPitch, convergence, and timing.",
                "parameters": {
                    "type": "object",
                    "properties": {
                        "solver": {
                            "type": "string",
                            "enum": ["gpu-cfd", "rans", "ml"],
                            "description": "Solver backend: 'gpu-cfd'=GPU CFD (GPU, fast); 'rans'=RANS; "
                            "'ml'=Neural (GPU, fast) (instant surrogate). Default is 'gpu-cfd'.",
                        },
                        "steps": {"type": "integer", "description": STEPS},
                        "test": {"type": "string", "description": TEST},
                    },
                    "required": ["solver"],
                },
            },
        },
        "assess_aerodynamic_targets": no_parameters("assess_aerodynamic_targets", ASSESS),
        "get_range_competitiveness": no_parameters("get_range_competitiveness", RANGE),
    }
    # Key order is part of the form: a model reads the JSON in order.
    assert json.dumps(schemas) == json.dumps(json.loads(json.dumps(schemas)))
    run = schemas["run_simulation"]
    assert list(run) == ["type", "function"]
    assert list(run["function"]) == ["name", "description", "parameters"]
    assert list(run["function"]["parameters"]) == ["type", "properties", "required"]
    assert [list(p) for p in run["function"]["parameters"]["properties"].values()] == [
        ["type", "enum", "description"],
        ["type", "description"],
        ["type", "description"],
    ]
    assert list(schemas["get_range_competitiveness"]["function"]["parameters"]) == ["type", "properties"]


@pytest.mark.parametrize(
    "summary, brief, parameter",
    [
        ({"alias": "a", "name": "N"}, "'a' for N", "'a'=N (highest accuracy)"),
        ({"alias": "a", "name": "N", "gpu": True}, "'a' for N (fast GPU)", "'a'=N (GPU, fast)"),
        ({"alias": "a", "name": "N", "gpu": False, "kind": None}, "'a' for N", "'a'=N (highest accuracy)"),
        (
            {"alias": "a", "name": "N", "kind": "ml"},
            "'a' for N (instant surrogate)",
            "'a'=N (instant surrogate) (highest accuracy)",
        ),
        ({"alias": "a", "name": "N", "kind": "surrogate"}, "'a' for N", "'a'=N"),
        ({"alias": "a", "name": "N", "kind": "surrogate", "gpu": 1}, "'a' for N (fast GPU)", "'a'=N (GPU, fast)"),
        ({"alias": 7, "name": 2.5}, "'7' for 2.5", "'7'=2.5 (highest accuracy)"),
    ],
)
def test_one_summary_wording(ctx, summary, brief, parameter):
    function = aero.register(ctx, [summary])["run_simulation"]["schema"]["function"]
    assert function["description"] == (
        f"Run CFD simulation. Choose solver based on the brief: {brief}. "
        "Returns Cd, Cl, CmPitch, convergence, and timing."
    )
    solver = function["parameters"]["properties"]["solver"]
    assert solver["enum"] == [summary["alias"]]
    assert solver["description"] == f"Solver backend: {parameter}. Default is '{summary['alias']}'."


@pytest.mark.parametrize("solvers", [None, []])
def test_no_aerodynamic_solver_gives_no_tool_at_all(ctx, solvers):
    assert aero.register(ctx, solvers) == {}
    assert aero.register(ctx) == {}


@pytest.mark.parametrize("solvers", [({"alias": "a", "name": "N"},), {"alias": "a"}, "a"])
def test_solvers_not_in_a_list_are_refused(ctx, solvers):
    with pytest.raises(TypeError, match=r"^Argument 'aero_solvers' has incorrect type \(expected list, got "):
        aero.register(ctx, solvers)


@pytest.mark.parametrize("summary, missing", [({"name": "N"}, "alias"), ({"alias": "a"}, "name")])
def test_a_summary_without_alias_or_name_fails(ctx, summary, missing):
    with pytest.raises(KeyError, match=missing):
        aero.register(ctx, [{"alias": "ok", "name": "OK"}, summary])


def test_each_registration_keeps_its_own_context_and_aliases():
    first, second = ScriptedProduct(), ScriptedProduct()
    solvers = [{"alias": "a", "name": "A"}]
    old = aero.register(SimpleNamespace(platform=first, vname="one", last_aero_result=None), solvers)
    solvers[0] = {"alias": "b", "name": "B"}
    new = aero.register(SimpleNamespace(platform=second, vname="two", last_aero_result=None), solvers)

    assert old["run_simulation"]["fn"] is not new["run_simulation"]["fn"]
    old["run_simulation"]["fn"]()
    new["run_simulation"]["fn"]()
    assert first.made("simulate") == [((), {"solver": "a", "domain": "aero"})]
    assert second.made("simulate") == [((), {"solver": "b", "domain": "aero"})]
    # The schema's list is the schema's own: editing it changes no tool's default.
    new["run_simulation"]["schema"]["function"]["parameters"]["properties"]["solver"]["enum"][0] = "x"
    new["run_simulation"]["fn"]()
    assert second.made("simulate")[-1] == ((), {"solver": "b", "domain": "aero"})


def test_tools_take_their_schema_parameters_as_keywords(ctx):
    tools = aero.register(ctx, [{"alias": "a", "name": "A"}])
    for name, entry in tools.items():
        properties = entry["schema"]["function"]["parameters"]["properties"]
        assert entry["fn"].__name__ == name
        assert isinstance(
            entry["fn"](**{key: "" if prop["type"] == "string" else 0 for key, prop in properties.items()}), str
        )
