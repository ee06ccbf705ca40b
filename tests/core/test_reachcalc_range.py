"""The range-competitiveness model on small twins, held against a worked
example, the host's arithmetic and the host's round()."""

from __future__ import annotations

import shutil
from pathlib import Path

import pytest
from pxr import Usd

from nodrix_platform.core import reachcalc, twinstage
from twin_files import write_product

VEHICLE = {"mass": 1800, "frontal_area": 2.2, "target_cd": 0.28}
KEYS = [
    "product",
    "cd",
    "cda",
    "range_km",
    "battery_kwh",
    "crr",
    "aux_power_kw",
    "highway_speed_kmh",
    "segment_verdict",
    "mass_kg",
    "frontal_area",
    "competitors",
    "sensitivity_per_0_01_cd",
    "range_at_target_cd",
    "target_cd",
]
RIVAL = "double nodrix:current:cd = 0.32\ndouble nodrix:product:reference_area_m2 = 2.3\n"
SAMPLE = Path(__file__).resolve().parents[2] / "examples" / "workspace" / "products" / "aurora"


def competitor(name: str, body: str) -> str:
    return f'def Xform "{name}"\n{{\n{body}\n}}\n'


def twin(tmp_path, root_body: str = "", competitors: list[str] | None = None) -> Path:
    """A product "car" whose benchmark layer holds the given competitor prims (None: no Competitors prim)."""
    bench = None if competitors is None else 'def Scope "Competitors"\n{\n' + "".join(competitors) + "}\n"
    return write_product(tmp_path, root_body=root_body, layers={"benchmark": bench or ""})


def host_model(vehicle, cd, *, crr=0.009, battery=100.0, rho=1.225, speed=33.33, efficiency=0.85, aux=0.7):
    """The model's formulas in the host's own arithmetic and rounding."""

    def estimate(cda, mass):
        force = 0.5 * rho * cda * speed**2 + mass * crr * 9.81
        consumption = (force * speed / (efficiency * 1000) + aux) / (speed * 3.6)
        return battery / consumption if consumption > 0 else 0

    area, mass = vehicle["frontal_area"], vehicle["mass"]
    own = estimate(cd * area, mass)
    return {
        "cda": round(cd * area, 3),
        "range_km": round(own, 1),
        "highway_speed_kmh": round(speed * 3.6, 1),
        "sensitivity_per_0_01_cd": round(estimate(cd * area - 0.01 * area, mass) - own, 1),
        "range_at_target_cd": round(estimate(vehicle["target_cd"] * area, mass), 1),
    }


def test_worked_example_with_and_without_a_competitor_mass(tmp_path):
    rivals = [competitor("heavy", RIVAL + "double nodrix:product:mass = 2000"), competitor("light", RIVAL)]
    report = reachcalc.range_competitiveness(dict(VEHICLE), twin(tmp_path, competitors=rivals), 0.30)
    assert list(report) == KEYS
    assert report == {
        "product": "car",
        "cd": 0.3,
        "cda": 0.66,
        "range_km": 488.9,
        "battery_kwh": 100.0,
        "crr": 0.009,
        "aux_power_kw": 0.7,
        "highway_speed_kmh": 120.0,
        "segment_verdict": "competitive within segment",
        "mass_kg": 1800,
        "frontal_area": 2.2,
        "competitors": [
            {"name": "heavy", "cd": 0.32, "cda": 0.736, "range_km": 428.1, "delta_km": 60.9},
            {"name": "light", "cd": 0.32, "cda": 0.736, "range_km": 590.0, "delta_km": -101.1},
        ],
        "sensitivity_per_0_01_cd": 12.0,
        "range_at_target_cd": 513.5,
        "target_cd": 0.28,
    }
    assert [list(entry) for entry in report["competitors"]] == [["name", "cd", "cda", "range_km", "delta_km"]] * 2
    assert type(report["cd"]) is float
    assert type(report["mass_kg"]) is int


@pytest.mark.parametrize(
    "vehicle, cd, twin_params",
    [
        ({"mass": 1650.5, "frontal_area": 2.31, "target_cd": 0.255}, 0.2751, {}),
        ({"mass": 2410, "frontal_area": 2.74, "target_cd": 0.31}, 0.337, {"speed": 36.1, "efficiency": 0.91}),
        ({"mass": 1205.25, "frontal_area": 1.98, "target_cd": 0.22}, 0.2345, {"rho": 1.18, "aux": 1.35, "crr": 0.0113}),
        ({"mass": 3100, "frontal_area": 3.05, "target_cd": 0.4}, 0.45, {"battery": 131.7, "speed": 27.78}),
        ({"mass": 1800, "frontal_area": 1, "target_cd": 0.3}, 1.0005, {"speed": 0.125 / 3.6}),
    ],
)
def test_figures_match_the_host_arithmetic_and_rounding(tmp_path, vehicle, cd, twin_params):
    names = {
        "crr": "rolling_resistance",
        "battery": "battery_capacity_kwh",
        "rho": "air_density_kgm3",
        "speed": "highway_speed_mps",
        "efficiency": "drivetrain_efficiency",
        "aux": "auxiliary_power_kw",
    }
    body = "\n".join(f"double nodrix:product:{names[k]} = {v!r}" for k, v in twin_params.items())
    report = reachcalc.range_competitiveness(vehicle, twin(tmp_path, root_body=body), cd)
    expected = host_model(vehicle, cd, **twin_params)
    assert {key: report[key] for key in expected} == expected
    assert all(type(report[key]) is type(value) for key, value in expected.items())


# Ties and near-ties of the last kept digit: the host rounds the exact binary value, ties to even.
ROUNDING = [
    2.675,
    1.0005,
    0.0005,
    0.0015,
    0.0025,
    0.1235,
    2.6745,
    0.125,
    0.375,
    1.2344999,
    1.2345,
    -0.0004,
    -2.675,
    123456.7895,
    0.3 * 3,
    1e-9,
    4503599627370496.5,
    1 / 3,
    2 / 3,
]


@pytest.mark.parametrize("value", ROUNDING)
def test_cda_is_the_host_round_to_three_decimals(tmp_path, value):
    report = reachcalc.range_competitiveness({"mass": 1, "frontal_area": 1, "target_cd": 1}, twin(tmp_path), value)
    assert repr(report["cda"]) == repr(round(value * 1, 3))


@pytest.mark.parametrize("value", [*ROUNDING, 0.25, 0.35, 0.45, 33.33 * 3.6, 10.05, -0.05])
def test_highway_speed_is_the_host_round_to_one_decimal(tmp_path, value):
    speed = value / 3.6
    path = twin(tmp_path, root_body=f"double nodrix:product:highway_speed_mps = {speed!r}")
    report = reachcalc.range_competitiveness(dict(VEHICLE), path, 0.3)
    assert repr(report["highway_speed_kmh"]) == repr(round(speed * 3.6, 1))


@pytest.mark.parametrize(
    "vehicle, missing",
    [
        ({}, "mass, frontal_area, target_cd"),
        ({"mass": 0, "frontal_area": 2.2, "target_cd": 0.28}, "mass"),
        ({"mass": 1800, "frontal_area": None, "target_cd": ""}, "frontal_area, target_cd"),
        ({"mass": 1800, "frontal_area": 0.0, "target_cd": 0.28, "name": "x"}, "frontal_area"),
    ],
)
def test_missing_parameters_are_named_before_the_twin_is_opened(tmp_path, vehicle, missing):
    message = (
        f"Product missing required parameters for the range model: {missing} \u2014 set them with "
        "set-param (e.g. set-param mass=1800 frontal_area=2.2)"
    )
    with pytest.raises(ValueError) as raised:  # noqa: PT011 - the whole message is compared below
        reachcalc.range_competitiveness(vehicle, str(tmp_path / "nowhere.usda"), 0.3)
    assert str(raised.value) == message


@pytest.mark.parametrize(
    "body, crr, battery",
    [
        ("", 0.009, 100.0),
        ("double rollingResistance = 0.011\ndouble batteryCapacity = 64", 0.011, 64.0),
        (
            (
                "double rollingResistance = 0.011\ndouble nodrix:product:rolling_resistance = 0.0075\n"
                "double batteryCapacity = 64\ndouble nodrix:product:battery_capacity_kwh = 82"
            ),
            0.0075,
            82.0,
        ),
        ('string nodrix:product:rolling_resistance = "0.012"\nint batteryCapacity = 70', 0.012, 70.0),
        ("double nodrix:product:rolling_resistance\ndouble rollingResistance = 0.01", 0.01, 100.0),
    ],
)
def test_own_parameters_prefer_namespaced_then_bare_then_the_last_resort(tmp_path, body, crr, battery):
    report = reachcalc.range_competitiveness(dict(VEHICLE), twin(tmp_path, root_body=body), 0.3)
    assert (report["crr"], report["battery_kwh"]) == (crr, battery)
    assert type(report["crr"]) is float
    assert type(report["battery_kwh"]) is float
    assert report["range_km"] == host_model(VEHICLE, 0.3, crr=crr, battery=battery)["range_km"]


@pytest.mark.parametrize(
    "competitors, names",
    [
        (None, []),
        ([], []),
        ([competitor("nameless", RIVAL)], ["nameless"]),
        ([competitor("named", RIVAL + 'string nodrix:product:name = "Named One"')], ["Named One"]),
        ([competitor("declared", RIVAL + "string nodrix:product:name")], [None]),
        ([competitor("no_cd", "double nodrix:product:reference_area_m2 = 2.3"), competitor("kept", RIVAL)], ["kept"]),
        (
            [
                competitor("zero_area", "double nodrix:current:cd = 0.3\ndouble nodrix:product:reference_area_m2 = 0"),
                competitor("zero_cd", "double nodrix:current:cd = 0\ndouble nodrix:product:reference_area_m2 = 2"),
            ],
            [],
        ),
    ],
)
def test_competitor_entries_names_and_skips(tmp_path, competitors, names):
    report = reachcalc.range_competitiveness(dict(VEHICLE), twin(tmp_path, competitors=competitors), 0.3)
    assert [entry["name"] for entry in report["competitors"]] == names


def test_competitors_use_their_own_fallbacks_and_the_products_conditions(tmp_path):
    body = "double nodrix:product:highway_speed_mps = 30\ndouble nodrix:product:rolling_resistance = 0.007"
    rivals = [
        competitor("plain", RIVAL + "double nodrix:product:mass = 2000"),
        competitor(
            "own",
            RIVAL + "double nodrix:product:mass = 2000\n"
            "double nodrix:product:rolling_resistance = 0.007\n"
            "double nodrix:product:battery_capacity_kwh = 75",
        ),
    ]
    report = reachcalc.range_competitiveness(dict(VEHICLE), twin(tmp_path, root_body=body, competitors=rivals), 0.3)
    plain, own = report["competitors"]
    rival = {"mass": 2000, "frontal_area": 2.3, "target_cd": 0.32}
    assert plain["range_km"] == host_model(rival, 0.32, crr=0.01, speed=30)["range_km"]
    assert own["range_km"] == host_model(rival, 0.32, crr=0.007, battery=75, speed=30)["range_km"]


@pytest.mark.parametrize(
    "cda, verdict",
    [
        (0.9, "above segment average \u2014 moderate range disadvantage"),
        (0.9000000000000001, "significantly above segment \u2014 major range penalty vs competitors"),
        (0.85, "competitive within segment"),
        (0.8500000000000001, "above segment average \u2014 moderate range disadvantage"),
        (0, "competitive within segment"),
    ],
)
def test_segment_verdict_bands_are_strict(tmp_path, cda, verdict):
    assert reachcalc._segment_verdict(cda) == verdict
    report = reachcalc.range_competitiveness({"mass": 1, "frontal_area": 1, "target_cd": 1}, twin(tmp_path), cda)
    assert report["segment_verdict"] == verdict


def test_replaced_module_constants_take_effect(tmp_path, monkeypatch):
    monkeypatch.setattr(reachcalc, "_SEGMENT_CDA_AVERAGE", 0.5)
    monkeypatch.setattr(reachcalc, "_DEFAULT_HIGHWAY_SPEED_MPS", 25.0)
    report = reachcalc.range_competitiveness(dict(VEHICLE), twin(tmp_path), 0.3)
    assert report["segment_verdict"].startswith("above segment average")
    assert report["highway_speed_kmh"] == 90.0
    assert report["range_km"] == host_model(VEHICLE, 0.3, speed=25.0)["range_km"]


@pytest.mark.parametrize("attribute", ["highway_speed_mps", "drivetrain_efficiency"])
def test_a_zero_speed_or_efficiency_is_the_hosts_division_error(tmp_path, attribute):
    path = twin(tmp_path, root_body=f"double nodrix:product:{attribute} = 0")
    with pytest.raises(ZeroDivisionError, match=r"^float division by zero$"):
        reachcalc.range_competitiveness(dict(VEHICLE), path, 0.3)


def test_a_speed_whose_square_overflows_is_the_hosts_overflow_error(tmp_path):
    speed = 1e200
    with pytest.raises(OverflowError) as host:
        speed**2
    path = twin(tmp_path, root_body=f"double nodrix:product:highway_speed_mps = {speed}")
    with pytest.raises(OverflowError) as caught:
        reachcalc.range_competitiveness(dict(VEHICLE), path, 0.3)
    assert type(caught.value) is OverflowError
    assert caught.value.args == host.value.args


def test_a_consumption_that_is_not_positive_gives_the_zero_range(tmp_path):
    path = twin(
        tmp_path, root_body="double nodrix:product:auxiliary_power_kw = -1000", competitors=[competitor("rival", RIVAL)]
    )
    report = reachcalc.range_competitiveness(dict(VEHICLE), path, 0.3)
    figures = [report[key] for key in ("range_km", "sensitivity_per_0_01_cd", "range_at_target_cd")]
    assert figures == [0, 0, 0]
    assert all(type(figure) is int for figure in figures)
    assert report["competitors"][0]["delta_km"] == 0
    assert type(report["competitors"][0]["delta_km"]) is int


@pytest.mark.parametrize(
    "args, error",
    [
        (([("mass", 1)], "p.usda", 0.3), r"Argument 'vehicle' has incorrect type \(expected dict, got list\)"),
        ((dict(VEHICLE), 3, 0.3), r"Argument 'usd_path' has incorrect type \(expected str, got int\)"),
        ((dict(VEHICLE), "p.usda", "0.3"), r"Argument 'cd' has incorrect type \(expected float, got str\)"),
    ],
)
def test_argument_kinds_are_checked_first(args, error):
    with pytest.raises(TypeError, match=error):
        reachcalc.range_competitiveness(*args)


def test_the_twins_own_errors_reach_the_caller(tmp_path):
    with pytest.raises(Exception, match="Failed to open layer"):
        reachcalc.range_competitiveness(dict(VEHICLE), tmp_path / "nowhere.usda", 0.3)
    headless = write_product(tmp_path / "h", default_prim=False)
    with pytest.raises(RuntimeError, match="invalid null prim"):
        reachcalc.range_competitiveness(dict(VEHICLE), headless, 0.3)
    bad = twin(tmp_path / "b", root_body='string nodrix:product:air_density_kgm3 = "dense"')
    with pytest.raises(ValueError, match="could not convert string to float: 'dense'"):
        reachcalc.range_competitiveness(dict(VEHICLE), bad, 0.3)


def test_read_double_converts_or_falls_back(tmp_path):
    body = 'string txt = " 1.5 "\nint whole = 4\ndouble unset\nbool flag = 1\nstring bad = "x"'
    stage = Usd.Stage.Open(str(twin(tmp_path, root_body=body)))
    prim = stage.GetDefaultPrim()
    read = reachcalc._read_double
    assert [read(prim, name, 7) for name in ("txt", "whole", "unset", "flag", "absent")] == [1.5, 4.0, 7.0, 1.0, 7.0]
    assert type(read(prim, "absent", 7)) is float
    with pytest.raises(ValueError, match=r"^could not convert string to float: 'x'$"):
        read(prim, "bad", 0.0)
    with pytest.raises(TypeError, match="Argument 'name'"):
        read(prim, b"txt", 0.0)


def test_the_sample_product_carries_a_real_report(tmp_path):
    product = tmp_path / "aurora"
    shutil.copytree(SAMPLE, product, ignore=shutil.ignore_patterns("simulation_runs"))
    root = product / "aurora.usda"
    vehicle = twinstage.load_product(str(root))
    report = reachcalc.range_competitiveness(vehicle, root, 0.27)
    assert report["product"] == "aurora"
    assert report["target_cd"] == vehicle["target_cd"]
    assert report["battery_kwh"] == vehicle["battery_capacity_kwh"]
    assert report["range_km"] > 0
    assert [entry["name"] for entry in report["competitors"]] == ["Meridian GT", "Solstice E", "Vanta Tour"]
