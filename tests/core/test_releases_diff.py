"""Diffing two releases, composed and per layer, and the rendered diff."""

from __future__ import annotations

import math
from datetime import UTC, datetime, timedelta

import pytest
from pxr import Sdf

from nodrix_platform.core import releases
from release_twins import product, set_layer_attr, workspace  # noqa: F401

WHEN = datetime(2026, 4, 19, 5, 10, 10, 500, tzinfo=UTC)

V1_ROOT = 'string name = "alpha"\nbool flag = true\nint count = 4\ndouble nodrix:product:ride_height_mm = 140'
V1_LAYERS = {
    "design_intent": 'double nodrix:product:mass = 1850\nstring nodrix:product:segment = "D"\n'
    "double nodrix:product:wheelbase = 2.9",
    "prototype": "double nodrix:current:cd = 0.3",
    "manufacturing": "",
}
V2_ROOT = 'string name = "beta"\nbool flag = false\ndouble count = 4\ndouble nodrix:product:ride_height_mm = 150'
V2_LAYERS = {
    "design_intent": 'double nodrix:product:mass = 1850\nstring nodrix:product:segment = "E"',
    "prototype": "double nodrix:current:cd = 0.28\ndouble nodrix:current:cl = 0.5",
    "manufacturing": "double nodrix:product:plant_rate = 60",
}


@pytest.fixture
def two_releases(workspace):
    root = product(workspace, body=V1_ROOT, layers=V1_LAYERS)
    assert releases.freeze_release(root, "1", timestamp=WHEN)["status"] == "frozen"
    product(workspace, body=V2_ROOT, layers=V2_LAYERS)
    assert releases.freeze_release(root, "2", timestamp=WHEN + timedelta(days=1))["status"] == "frozen"
    return root


def entry(key, a, b, delta, layers):
    return {"key": key, "a": a, "b": b, "delta": delta, "layers": layers}


def row(key, rest):
    return "  " + key.ljust(22) + rest


def test_diff_composed_and_per_layer(two_releases):
    diff = releases.diff_releases(two_releases, "1", "2")
    assert list(diff) == ["product", "a", "b", "composed", "layers", "only_in_a", "only_in_b"]
    assert diff["product"] == "car"
    assert diff["a"] == releases.read_release(two_releases, "1")["metadata"]
    assert diff["b"]["version"] == "2"
    assert diff["b"]["path"].endswith("2.usda")
    assert diff["composed"] == [
        entry("flag", True, False, -1.0, []),
        entry("name", "alpha", "beta", None, []),
        entry("nodrix:current:cd", 0.3, 0.28, -0.019999999999999962, ["prototype"]),
        entry("nodrix:product:ride_height_mm", 140.0, 150.0, 10.0, []),
        entry("nodrix:product:segment", "D", "E", None, ["design_intent"]),
    ]
    assert list(diff["layers"]) == ["design_intent", "manufacturing", "prototype"]
    assert diff["layers"] == {
        "design_intent": [
            entry("nodrix:product:segment", "D", "E", None, ["design_intent"]),
            entry("nodrix:product:wheelbase", 2.9, None, None, ["design_intent"]),
        ],
        "manufacturing": [entry("nodrix:product:plant_rate", None, 60.0, None, ["manufacturing"])],
        "prototype": [
            entry("nodrix:current:cd", 0.3, 0.28, -0.019999999999999962, ["prototype"]),
            entry("nodrix:current:cl", None, 0.5, None, ["prototype"]),
        ],
    }
    assert diff["only_in_a"] == ["nodrix:product:wheelbase"]
    assert diff["only_in_b"] == ["nodrix:current:cl", "nodrix:product:plant_rate"]
    assert all(list(e) == ["key", "a", "b", "delta", "layers"] for e in diff["composed"])


def test_rendered_diff_line_by_line(two_releases):
    text = releases.render_release_diff(releases.diff_releases(str(two_releases), "1", "2"))
    assert text.split("\n") == [
        "release diff \u2014 car",
        "  from  1  2026-04-19T05:10:10",
        "  to    2  2026-04-20T05:10:10",
        "",
        "COMPOSED",
        row("flag", " True -> False  (-1)   [?]"),
        row("name", " alpha -> beta   [?]"),
        row("nodrix:current:cd", " 0.3 -> 0.28  (-0.02)   [prototype]"),
        "  nodrix:product:ride_height_mm 140.0 -> 150.0  (+10)   [?]",
        "  nodrix:product:segment D -> E   [design_intent]",
        "",
        "LAYER design_intent",
        "  nodrix:product:segment D -> E",
        "  nodrix:product:wheelbase 2.9 -> (absent)   [removed]",
        "",
        "LAYER manufacturing",
        "  nodrix:product:plant_rate (absent) -> 60.0   [appeared]",
        "",
        "LAYER prototype",
        row("nodrix:current:cd", " 0.3 -> 0.28  (-0.02)"),
        row("nodrix:current:cl", " (absent) -> 0.5   [appeared]"),
        "",
        "  removed entirely: nodrix:product:wheelbase",
        "  added: nodrix:current:cl, nodrix:product:plant_rate",
    ]


def test_release_against_itself_and_a_composed_attribute_only_one_has(workspace):
    root = product(workspace, body="double k = 1", layers={"design_intent": "double m = 2"})
    releases.freeze_release(root, "1", timestamp=WHEN)
    same = releases.diff_releases(root, "1", "1")
    assert (same["composed"], same["layers"], same["only_in_a"], same["only_in_b"]) == ([], {}, [], [])
    assert releases.render_release_diff(same) == (
        "release diff \u2014 car\n  from  1  2026-04-19T05:10:10\n  to    1  2026-04-19T05:10:10\n\n  nothing changed"
    )

    product(workspace, body="double k = 1\ndouble extra = 3", layers={"design_intent": "double m = 2"})
    releases.freeze_release(root, "2", timestamp=WHEN)
    grown = releases.diff_releases(root, "1", "2")
    assert grown["only_in_b"] == ["extra"]
    assert grown["composed"] == []
    assert grown["layers"] == {}
    assert releases.render_release_diff(grown).endswith("\n\n  nothing changed")


def test_not_a_number_is_always_changed(workspace):
    root = product(workspace, body="double k = nan\nint n = 3")
    releases.freeze_release(root, "1", timestamp=WHEN)
    diff = releases.diff_releases(root, "1", "1")
    [changed] = diff["composed"]
    assert changed["key"] == "k"
    assert math.isnan(changed["a"])
    assert math.isnan(changed["delta"])
    assert row("k", " nan -> nan  (+nan)   [?]") in releases.render_release_diff(diff).split("\n")


@pytest.mark.parametrize(
    "version_a, version_b, message",
    [
        ("x", "y", "no release 'x' for car"),
        ("1", "y", "no release 'y' for car"),
        ("it's", "1", 'no release "it\'s" for car'),
        ("1", "a\tb", "no release 'a\\tb' for car"),
    ],
)
def test_missing_release(workspace, version_a, version_b, message):
    root = product(workspace)
    releases.freeze_release(root, "1")
    diff = releases.diff_releases(root, version_a, version_b)
    assert diff == {"status": "error", "error": message}
    assert releases.render_release_diff(diff) == "error: " + message


def test_release_without_default_prim_counts_as_found(two_releases):
    (two_releases.parent / "releases" / "odd.usda").write_text('#usda 1.0\n\ndef Xform "car"\n{\n}\n')
    diff = releases.diff_releases(two_releases, "2", "odd")
    assert diff["b"] == {"path": str(two_releases.parent / "releases" / "odd.usda")}
    assert diff["composed"] == []
    assert diff["only_in_b"] == []
    assert diff["only_in_a"] == [
        "count",
        "flag",
        "name",
        "nodrix:current:cd",
        "nodrix:current:cl",
        "nodrix:product:mass",
        "nodrix:product:plant_rate",
        "nodrix:product:ride_height_mm",
        "nodrix:product:segment",
    ]
    assert all(e["b"] is None for entries in diff["layers"].values() for e in entries)
    lines = releases.render_release_diff(diff).split("\n")
    assert lines[2] == "  to    ?  "
    assert lines[4] == "LAYER design_intent"


def report(**changes):
    base = {
        "product": "car",
        "a": {"version": "1", "timestamp": "2026"},
        "b": {"version": "2"},
        "composed": [],
        "layers": {},
        "only_in_a": [],
        "only_in_b": [],
    }
    return {**base, **changes}


@pytest.mark.parametrize(
    "delta, shown",
    [
        (2, "+2"),
        (-0.019999999999999962, "-0.02"),
        (-0.0199999, "-0.0199999"),
        (1234567, "+1.23457e+06"),
        (0.00001, "+1e-05"),
        (0.0, "+0"),
        (float("-inf"), "-inf"),
    ],
)
def test_delta_format(delta, shown):
    text = releases.render_release_diff(report(composed=[entry("k", 1, 2, delta, ["x", "y"])]))
    assert text.split("\n")[5] == row("k", f" 1 -> 2  ({shown})   [x, y]")
    assert format(delta, "+g") == shown


def test_header_of_short_or_missing_versions_and_times():
    lines = releases.render_release_diff(
        report(a={"timestamp": None}, b={"version": None, "timestamp": ""}, only_in_a=["gone"])
    ).split("\n")
    assert lines[:5] == ["release diff \u2014 car", "  from  ?  ", "  to    None  ", "", "  nothing changed"]
    assert releases.render_release_diff(report()).split("\n")[1:3] == ["  from  1  2026", "  to    2  "]


def test_rendering_ends_without_white_space():
    text = releases.render_release_diff(report(layers={"L": [entry("k", "x", "y  ", None, ["L"])]}))
    assert text.endswith("LAYER L\n" + row("k", " x -> y"))


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda root: releases.diff_releases(root, 1, "2"), "Argument 'version_a' has incorrect type"),
        (lambda root: releases.diff_releases(root, "1", None), "Argument 'version_b' has incorrect type"),
        (lambda _root: releases.render_release_diff([("product", "car")]), "Argument 'report' has incorrect type"),
    ],
)
def test_arguments_of_another_kind_are_refused(workspace, call, error):
    with pytest.raises(TypeError, match=error):
        call(product(workspace))


@pytest.mark.parametrize("missing", ["product", "a", "b", "composed", "layers", "only_in_a", "only_in_b"])
def test_report_missing_a_member_fails(missing):
    broken = report()
    del broken[missing]
    with pytest.raises(KeyError, match=missing):
        releases.render_release_diff(broken)
    with pytest.raises(KeyError, match="error"):
        releases.render_release_diff({"status": "error"})


def every_text(text):
    """A report whose every shown name and value holds `text`."""
    layers = {
        "L" + text: [
            entry("k" + text, None, "b" + text, None, ["L"]),
            entry("j" + text, "a" + text, None, None, ["L"]),
            entry("i" + text, "a" + text, "b" + text, None, ["L"]),
        ]
    }
    return report(
        product="car" + text,
        a={"version": "1" + text, "timestamp": "2026" + text},
        b={"version": "2" + text, "timestamp": text + "2026-04-20T00:00:00"},
        composed=[entry("key" + text, "a" + text, "b" + text, None, ["x" + text, "y"])],
        layers=layers,
        only_in_a=["gone" + text],
        only_in_b=["new" + text],
    )


FORGED = row("nodrix:current:cd", " 0.3 -> 0.28   [prototype]")


@pytest.mark.parametrize(
    "text, shown",
    [
        ("\n" + FORGED, " " + FORGED),
        ("a\r\nb\rc", "a  b c"),
        ("a\x0bb\x0cc\x1cd\x1de\x1ef\x85g\u2028h\u2029i", "a b c d e f g h i"),
        ("\x1b[1A\x1b[2Ka\x00b\x7fc\td\x9be", " [1A [2Ka b c d e"),
        # Printable text outside ASCII is shown as it is.
        ("Cd \u2264 0.30 \u00b7 \u00c4rea \U0001f697", "Cd \u2264 0.30 \u00b7 \u00c4rea \U0001f697"),
    ],
)
def test_values_stay_on_their_lines(text, shown):
    rendered = releases.render_release_diff(every_text(text))
    assert rendered == releases.render_release_diff(every_text(shown))
    # No line break of any kind the host knows starts a line of its own.
    assert rendered.splitlines() == rendered.split("\n")
    assert len(rendered.split("\n")) == 14
    error = releases.render_release_diff({"status": "error", "error": "no release" + text})
    assert error == "error: no release" + shown


def test_a_hand_made_text_adds_no_change_line(workspace):
    root = product(workspace, body='string name = "alpha"')
    releases.freeze_release(root, "1", timestamp=WHEN)
    set_layer_attr(root, None, "name", Sdf.ValueTypeNames.String, "beta\n" + FORGED + "\u2028" + FORGED)
    releases.freeze_release(root, "2", timestamp=WHEN)
    lines = releases.render_release_diff(releases.diff_releases(root, "1", "2")).splitlines()
    assert lines[4:] == ["COMPOSED", row("name", " alpha -> beta " + FORGED + " " + FORGED + "   [?]")]
