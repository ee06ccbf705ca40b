"""Solver selection and dispatch of the product facade, against the file-backed
registry; the solver server and its lifecycle are stand-ins that record what
they were given (the real server's dispatch is in test_designhub_server.py)."""

from __future__ import annotations

from pathlib import Path

import pytest

from container_kinds import each_kind, holding
from mutating import ClearsOnStr, clearing
from nodrix_platform.core import daemonward, designhub, reachcalc, solver, twinstage
from nodrix_platform.core.designhub import DesignHub
from nodrix_platform.core.product import Product
from nodrix_platform.mcp import mcp_client
from twin_workspace import write_registry

AERO = {"kpis": {"cd": {"direction": "minimize"}}}
SOLVERS = {
    "cfd": {
        "name": "CFD",
        "domain": "aero",
        "image": "reg/cfd:1",
        "scope": {"products": []},
        "inputs": {"timesteps": {"type": "integer", "default": 500}, "mesh": {"type": "file", "default": "body.stl"}},
    },
    "cfd-fine": {"name": "CFD fine", "domain": "aero", "scope": {"products": ["suv", "van"]}},
    "handling": {
        "name": "Handling",
        "domain": "dynamics",
        "image": "reg/handling:2",
        "scope": {"products": ["suv"]},
        "inputs": {"manoeuvre": {"type": "string", "default": "skidpad"}},
    },
    "cabin": {"name": "Cabin", "domain": "thermal", "scope": {"products": ["van"]}},
    "pulled": {"name": "Pulled", "domains": [], "image": "reg/pulled:3"},
    "multi": {"domains": ["aero", "dynamics"], "products": {"suv": {"domain": "dynamics"}, "van": {}}},
}


@pytest.fixture
def workspace(tmp_path, monkeypatch):
    """aero: cfd, cfd-fine, multi; dynamics: handling, multi; thermal: cabin (van only).
    Only reg/handling:2 is present locally."""
    monkeypatch.setenv("NODRIX_ROOT", str(tmp_path))
    write_registry(tmp_path, {"aero": AERO, "dynamics": {"kpis": {}}, "thermal": {"kpis": {}}}, SOLVERS)
    monkeypatch.setattr(solver, "_image_available_locally", lambda image: image == "reg/handling:2")
    return tmp_path


def product(name="suv", vehicle=None, cls=DesignHub):
    return cls(Path(f"/w/products/{name}/{name}.usda"), {} if vehicle is None else vehicle)


class Dispatch:
    """Records the lifecycle's ensure_server and the solver-server client's calls."""

    def __init__(self, monkeypatch, answer):
        self.events: list = []
        self.sent: dict | None = None
        self.answer = answer
        dispatch = self

        class Client:
            def __init__(self, *args, **kwargs):
                dispatch.events.append(("client", args, kwargs))

            def simulate(self, **kwargs):
                dispatch.sent = kwargs
                return dispatch.answer

        monkeypatch.setattr(mcp_client, "SolverMCPClient", Client)
        monkeypatch.setattr(
            daemonward,
            "ensure_server",
            lambda: self.events.append("ensure_server") or {"status": "error", "error": "not started"},
        )


@pytest.fixture
def dispatch(workspace, monkeypatch):  # noqa: ARG001 - requested for its setup
    return Dispatch(monkeypatch, {"status": "success", "cd": 0.3})


# --- domains and backends ---------------------------------------------------


@pytest.mark.usefixtures("workspace")
def test_known_domains_and_valid_backends():
    assert DesignHub._known_domains() == ["aero", "dynamics", "thermal"]
    assert DesignHub._valid_backends_for_domain("aero") == {"cfd", "cfd-fine", "multi"}
    assert Product._valid_backends_for_domain("Aero") == set()
    assert DesignHub._normalise_domain("Aero ") == "Aero "


def test_known_domains_leave_the_registrys_own_list_unsorted(monkeypatch):
    names = ["thermal", "aero"]
    monkeypatch.setattr(solver, "get_domain_schemas", lambda: names)
    assert DesignHub._known_domains() == ["aero", "thermal"]
    assert names == ["thermal", "aero"]


@each_kind
def test_a_solvers_domains_are_asked_as_the_hosts_in(monkeypatch, kind, present):
    domains = holding(kind, "aero", present, others=("thermal",))
    monkeypatch.setattr(solver, "_all_enriched", lambda: {"multi": {"domains": domains}})
    assert DesignHub._valid_backends_for_domain("aero") == ({"multi"} if "aero" in domains else set())


@pytest.mark.parametrize(
    "call",
    [
        lambda _p: DesignHub._normalise_domain(1),
        lambda _p: DesignHub._valid_backends_for_domain(None),
        lambda p: p.set_solver(b"aero"),
        lambda p: p.resolve_dispatch_backend(["aero"]),
        lambda p: p.simulate(1),
    ],
)
@pytest.mark.usefixtures("workspace")
def test_a_domain_that_is_no_text_is_refused(call):
    with pytest.raises(TypeError, match=r"^Argument 'domain' has incorrect type \(expected str, got "):
        call(product())


@pytest.mark.parametrize(
    "domain, backend, message",
    [
        ("aero", "ghost", "Unknown backend 'ghost' for domain 'aero'. Options: ['auto', 'cfd', 'cfd-fine', 'multi']"),
        (
            "aero",
            "pulled",
            (
                "Unknown backend 'pulled' for domain 'aero'. Options: ['auto', 'cfd', 'cfd-fine', 'multi']"
                "\n  Solver 'pulled' is registered (image reg/pulled:3) but not available locally — run "
                "`nodrix pull pulled` first."
            ),
        ),
        (
            "aero",
            "handling",
            (
                "Unknown backend 'handling' for domain 'aero'. Options: ['auto', 'cfd', 'cfd-fine', "
                "'multi']\n  Solver 'handling' is registered but declares no 'aero' domain."
            ),
        ),
        ("cfd", "cabin", "Unknown backend 'cabin' for domain 'cfd'. Options: ['auto']"),  # registered, no image
        ("it's", "o'x\\", "Unknown backend \"o'x\\\\\" for domain \"it's\". Options: ['auto']"),
        ("aero", "AUTO", "Unknown backend 'AUTO' for domain 'aero'. Options: ['auto', 'cfd', 'cfd-fine', 'multi']"),
    ],
)
@pytest.mark.usefixtures("workspace")
def test_an_unknown_backend_is_refused_with_the_options(domain, backend, message):
    with pytest.raises(ValueError) as refused:  # noqa: PT011 - the whole message is compared below
        product().set_solver(domain, backend)
    assert str(refused.value) == message


@pytest.mark.parametrize(
    "name, domain, backend, message",
    [
        ("truck", "aero", "cfd-fine", "CFD fine is not compatible with 'truck'. Compatible products: suv, van"),
        ("suv", "aero", "multi", "multi serves 'suv' under domain 'dynamics', not 'aero'."),
    ],
)
@pytest.mark.usefixtures("workspace")
def test_a_solver_that_does_not_serve_the_product_there_is_refused(name, domain, backend, message):
    with pytest.raises(ValueError) as refused:  # noqa: PT011 - the whole message is compared below
        product(name).set_solver(domain, backend)
    assert str(refused.value) == message


@pytest.mark.parametrize(
    "name, domain, backend",
    [
        ("suv", "aero", "cfd-fine"),
        ("truck", "aero", "cfd"),
        ("suv", "dynamics", "multi"),
        ("van", "aero", "multi"),
        ("suv", "aero", "auto"),
        ("suv", "nowhere", "auto"),
    ],
)
@pytest.mark.usefixtures("workspace")
def test_a_selection(name, domain, backend):
    selection = product(name, cls=Product).set_solver(domain, backend)
    assert list(selection.items()) == [
        ("status", "selected"),
        ("domain", domain),
        ("backend", backend),
        ("product", name),
    ]


@pytest.mark.usefixtures("workspace")
def test_the_backend_defaults_to_auto():
    assert product().set_solver("aero") == {"status": "selected", "domain": "aero", "backend": "auto", "product": "suv"}


@pytest.mark.usefixtures("workspace")
def test_a_scope_list_is_shown_as_it_stood_when_showing_it_empties_it(monkeypatch):
    products = [ClearsOnStr("suv"), ClearsOnStr("van")]
    clearing(products, *products)
    monkeypatch.setattr(
        designhub, "get_solver_config", lambda _alias: {"name": "CFD fine", "scope": {"products": products}}
    )
    with pytest.raises(ValueError) as refused:  # noqa: PT011 - the whole message is compared below
        product("truck").set_solver("aero", "cfd-fine")
    assert str(refused.value) == "CFD fine is not compatible with 'truck'. Compatible products: suv, van"


def test_a_scope_refusal_needs_the_solver_name(workspace):
    write_registry(workspace, {}, {"nameless": {"domain": "aero", "scope": {"products": ["van"]}}})
    with pytest.raises(KeyError, match="name"):
        product().set_solver("aero", "nameless")


@pytest.mark.parametrize("backend", [None, 3, b"cfd"])
@pytest.mark.usefixtures("workspace")
def test_a_backend_that_is_no_text_is_refused(backend):
    with pytest.raises(TypeError, match=r"^Argument 'backend' has incorrect type"):
        product().set_solver("aero", backend)


@pytest.mark.parametrize(
    "name, domain, alias",
    [
        ("suv", "aero", "cfd"),  # the product's first solver of the domain, in registry order
        ("suv", "dynamics", "handling"),
        ("truck", "dynamics", "handling"),  # none serves truck there: the domain's default
        ("suv", "thermal", "cabin"),
    ],
)
@pytest.mark.usefixtures("workspace")
def test_the_dispatch_backend(name, domain, alias):
    assert product(name).resolve_dispatch_backend(domain) == alias


@pytest.mark.parametrize(
    "default, alias",
    [
        ({"domain_alias": "fast", "name": "Fast"}, "fast"),
        ({"domain_alias": "", "name": "Fast"}, "Fast"),
        ({"other": 1}, None),
    ],
)
@pytest.mark.usefixtures("workspace")
def test_the_domain_default_answers_its_alias_else_its_name(monkeypatch, default, alias):
    monkeypatch.setattr(designhub, "default_solver_for", lambda _domain: default)
    assert product().resolve_dispatch_backend("acoustics") == alias


@pytest.mark.usefixtures("workspace")
def test_no_solver_for_the_domain(monkeypatch):
    with pytest.raises(ValueError) as refused:  # noqa: PT011 - the whole message is compared below
        product().resolve_dispatch_backend("it's")
    assert str(refused.value) == 'No solver found for domain "it\'s"'
    monkeypatch.setattr(designhub, "default_solver_for", lambda _domain: {"domain_alias": 7})
    with pytest.raises(TypeError, match=r"^Expected str, got int$"):
        product().resolve_dispatch_backend("acoustics")


@pytest.mark.usefixtures("workspace")
def test_every_solver_record_must_name_its_domain(monkeypatch):
    monkeypatch.setattr(
        designhub, "get_solvers_for_product", lambda _name: [{"domain": "aero", "alias": "a"}, {"alias": "b"}]
    )
    with pytest.raises(KeyError, match="domain"):
        product().resolve_dispatch_backend("aero")


# --- simulate ---------------------------------------------------------------


@pytest.mark.parametrize("chosen", [{}, {"solver": "auto"}, {"solver": ""}, {"solver": None}])
def test_simulate_resolves_the_backend_when_none_is_named(dispatch, chosen):
    assert product().simulate("aero", **chosen) == {"status": "success", "cd": 0.3}
    assert dispatch.sent["solver"] == "cfd"
    assert dispatch.events == ["ensure_server", ("client", (), {})]


def test_simulate_sends_the_seven_keywords(dispatch, workspace):
    vehicle = {
        "mass": 1850,
        "ride_height_mm": 140.0,
        "cd": 0.31,
        "name": "suv",
        "_design_keys": {"ride_height_mm", "mass"},
    }
    attribution = {"submitter": "ana", "job": "j-7"}
    product("suv", vehicle).simulate(
        "aero", solver="cfd", nprocs=0, manoeuvre="", attribution=attribution, unknown_option=1
    )
    assert dispatch.sent == {
        "domain": "aero",
        "product_name": "suv",
        "solver": "cfd",
        "nprocs": 0,
        # Declared defaults, then the whitelisted design keys in name order, then the overrides.
        "case_yaml": "timesteps: 500\nmesh: body.stl\nmass: 1850\nride_height_mm: 140.0\nnprocs: 0\n",
        "attribution": attribution,
        "geometry": {"mesh": str(workspace / "products" / "suv" / "body.stl")},
    }


def test_the_case_yaml_is_block_style_in_insertion_order(dispatch, monkeypatch):
    merged = {"zeta": 1, "alpha": {"level": 2, "faces": ["a", "b"]}, "text": "it's: here", "flag": True}
    monkeypatch.setattr(solver, "merge_solver_inputs", lambda *_args, **_kwargs: merged)
    product().simulate("aero")
    assert dispatch.sent["case_yaml"] == (
        "zeta: 1\nalpha:\n  level: 2\n  faces:\n  - a\n  - b\ntext: 'it''s: here'\nflag: true\n"
    )


def test_the_overrides_and_the_merge(dispatch, monkeypatch):
    merges = []

    def merge(vehicle, backend, overrides, *, product_name, design_keys):
        merges.append((vehicle, backend, dict(overrides), product_name, design_keys))
        return {"nprocs": 16} if overrides.get("nprocs") == 2 else dict(overrides)

    monkeypatch.setattr(solver, "merge_solver_inputs", merge)
    vehicle = {"mass": 1850}
    item = product("suv", vehicle)

    mine = {"speed_kmh": 90}
    item.simulate("dynamics", overrides=mine, nprocs=4, manoeuvre="sweeper")
    assert mine == {"speed_kmh": 90, "nprocs": 4, "manoeuvre": "sweeper"}  # the caller's own mapping
    assert merges[-1] == (vehicle, "handling", mine, "suv", None)
    assert merges[-1][0] is vehicle

    item.simulate("dynamics", overrides={}, nprocs=None, manoeuvre="")
    assert merges[-1][2] == {}
    assert dispatch.sent["nprocs"] is None

    item.simulate("dynamics", nprocs=2)  # the merged inputs' own count wins
    assert dispatch.sent["nprocs"] == 16


@pytest.mark.parametrize(
    "domain, options, error",
    [
        ("acoustics", {}, "No solver found for domain 'acoustics'"),
        ("aero", {"solver": "ghost"}, "Unknown backend 'ghost' for domain 'aero'"),
        ("aero", {"solver": "handling"}, "Unknown backend 'handling' for domain 'aero'"),
    ],
)
def test_a_backend_that_cannot_run_fails_before_the_server_is_touched(dispatch, monkeypatch, domain, options, error):
    merged = []
    monkeypatch.setattr(solver, "merge_solver_inputs", lambda *args, **_kwargs: merged.append(args) or {})
    with pytest.raises(ValueError, match=error):
        product().simulate(domain, **options)
    assert dispatch.events == []
    assert merged == []


def test_a_named_solver_is_validated_for_this_product(dispatch):
    with pytest.raises(ValueError, match=r"^CFD fine is not compatible with 'truck'"):
        product("truck").simulate("aero", solver="cfd-fine")
    assert dispatch.events == []
    product("truck").simulate("aero", solver="cfd")
    assert dispatch.sent["solver"] == "cfd"


def test_the_members_are_reached_through_the_object(dispatch):
    asked = []

    class Routed(DesignHub):
        @classmethod
        def _normalise_domain(cls, domain):
            asked.append(("normalise", domain))
            return domain.strip()

        def resolve_dispatch_backend(self, domain):
            asked.append(("resolve", domain))
            return "cfd"

    Routed(Path("/w/products/suv/suv.usda"), {}).simulate(" aero ")
    assert asked == [("normalise", " aero "), ("resolve", "aero")]
    assert dispatch.sent["domain"] == "aero"


@pytest.mark.parametrize("answer, error", [(None, None), ([], "list"), ("done", "str")])
@pytest.mark.usefixtures("workspace")
def test_the_client_answer_must_be_a_result_mapping(monkeypatch, answer, error):
    Dispatch(monkeypatch, answer)
    if error is None:
        assert product().simulate("aero") is None
    else:
        with pytest.raises(TypeError, match=rf"^Expected dict, got {error}$"):
            product().simulate("aero")


# --- solvers, diff, range ---------------------------------------------------


@pytest.mark.usefixtures("workspace")
def test_solvers_is_the_registry_list_unchanged(monkeypatch):
    listed = DesignHub.solvers()
    assert [record["domain"] for record in listed] == ["aero", "dynamics", "thermal"]
    assert listed[0]["solvers"] == ["cfd", "cfd-fine", "multi"]
    assert listed[0]["default_solver"] == "cfd"
    monkeypatch.setattr(designhub, "list_domains", lambda: ({"domain": "aero"},))
    with pytest.raises(TypeError, match=r"^Expected list, got tuple$"):
        product().solvers()


def test_diff_binds_the_twin_model_at_the_call(monkeypatch):
    calls = []
    monkeypatch.setattr(twinstage, "diff_products", lambda *args: calls.append(args) or {"cd": (0.3, 0.28, 0.02)})
    other = product("van")
    assert product("suv").diff(other) == {"cd": (0.3, 0.28, 0.02)}
    assert calls == [("/w/products/suv/suv.usda", "/w/products/van/van.usda")]
    monkeypatch.setattr(twinstage, "diff_products", lambda *_args: None)
    with pytest.raises(TypeError, match=r"^Expected dict, got NoneType$"):
        product("suv").diff(other)


def test_range_competitiveness_binds_the_range_model_at_the_call(monkeypatch):
    calls = []
    monkeypatch.setattr(reachcalc, "range_competitiveness", lambda *args: calls.append(args) or {"range_km": 1.0})
    vehicle = {"mass": 1800}
    item = product("suv", vehicle)
    assert item.range_competitiveness(0) == {"range_km": 1.0}
    assert calls[0][0] is vehicle
    assert calls[0][1:] == (Path("/w/products/suv/suv.usda"), 0.0)
    assert type(calls[0][2]) is float
    with pytest.raises(TypeError, match=r"^Argument 'cd' has incorrect type \(expected float, got str\)$"):
        item.range_competitiveness("0.3")
    monkeypatch.setattr(reachcalc, "range_competitiveness", lambda *_args: [])
    with pytest.raises(TypeError, match=r"^Expected dict, got list$"):
        item.range_competitiveness(0.3)


def test_range_competitiveness_of_the_sample_product():
    sample = Path(__file__).resolve().parents[2] / "examples" / "workspace" / "products" / "aurora" / "aurora.usda"
    report = DesignHub(sample, twinstage.load_product(str(sample))).range_competitiveness(0.2751)
    assert report["product"] == "aurora"
    assert report["cd"] == 0.2751
    assert [entry["name"] for entry in report["competitors"]] == ["Meridian GT", "Solstice E", "Vanta Tour"]
