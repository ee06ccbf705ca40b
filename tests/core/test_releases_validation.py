"""The validation summary: the last history line of each domain gated against
the product's hand-set target bounds."""

from __future__ import annotations

import pytest
from pxr import Sdf, Usd

from nodrix_platform.core import releases
from twin_files import string_array

NONE = "(no gate results recorded)"


def stage_of(body: str, default_prim: bool = True):
    layer = Sdf.Layer.CreateAnonymous(".usda")
    metadata = '(\n    defaultPrim = "car"\n)\n' if default_prim else ""
    layer.ImportFromString(f'#usda 1.0\n{metadata}\ndef Xform "car"\n{{\n{body}\n}}\n')
    return Usd.Stage.Open(layer)


def summary(history=None, bounds: str = "", default_prim: bool = True) -> str:
    body = bounds if history is None else string_array("resultsHistory", history) + "\n" + bounds
    return releases._build_validation_summary(stage_of(body, default_prim), "/unused/car.usda")


CD = "double nodrix:target:cd_min = 0.25\ndouble nodrix:target:cd_max = 0.3"


@pytest.mark.parametrize(
    "history, bounds, expected",
    [
        (None, CD, NONE),
        ([], CD, NONE),
        (["2026-01-01T00:00:00+00:00|domain=aero|cd=0.28"], "", NONE),
        (["no domain here|cd=0.28"], CD, NONE),
        # Bounds are inclusive; a KPI with only a max passes at any value up to it.
        (["t|domain=aero|cd=0.25"], CD, "aero 1/1 pass"),
        (["t|domain=aero|cd=0.3"], CD, "aero 1/1 pass"),
        (["t|domain=aero|cd=-1e9"], "double nodrix:target:cd_max = 0.3", "aero 1/1 pass"),
        (["t|domain=aero|cd=0.31"], CD, "aero 0/1 pass (cd FAIL)"),
        (["t|domain=aero|cd=nan"], "double nodrix:target:cd_max = 0.3", "aero 0/1 pass (cd FAIL)"),
        # The last line of a domain in the array counts, whatever its save time.
        (["2026-02-01|domain=aero|cd=0.28", "2026-01-01|domain=aero|cd=0.4"], CD, "aero 0/1 pass (cd FAIL)"),
        # Keys are lower-cased before the bound names are built; a repeated key takes the later value.
        (["t|domain=aero| Cd = 0.28 |cd=0.5"], CD, "aero 0/1 pass (cd FAIL)"),
        # Upper-case letters end the domain; only a field that starts the line or follows "|" counts.
        (["t|domain=Aero|cd=0.28"], CD, NONE),
        (["t|xdomain=aero|cd=0.28|domain=aero2D"], CD, "aero2 1/1 pass"),
        (["domain=|domain=a+b-c_1|cd=0.28"], CD, "a+b-c_1 1/1 pass"),
        # Run fields are never gated, whatever their values.
        (
            ["t|domain=aero|solver_version=0.28|status_note=0.28|override_mesh=0.28|timestamp=0.28|domain=0.28"],
            "\n".join(
                f"double nodrix:target:{k}_max = 0"
                for k in ("solver_version", "status_note", "override_mesh", "timestamp", "domain")
            ),
            NONE,
        ),
        # Values read as the host's float() reads them; other texts are left out.
        (
            ["t|domain=aero|a=1_000.5|b= +2E1 |c=infinity|d=1__0|e=0x10|f=_1|g=abc|h=1."],
            "\n".join(f"double nodrix:target:{k}_min = 0" for k in "abcdefgh"),
            "aero 4/4 pass",
        ),
        # Only derived (bare) targets: nothing is gated.
        (["t|domain=aero|cd=0.28"], "double target_cd_min = 0.25\ndouble target_cd_max = 0.3", NONE),
        # A bound without a value does not count.
        (["t|domain=aero|cd=0.28"], "double nodrix:target:cd_max", NONE),
    ],
)
def test_summary(history, bounds, expected):
    assert summary(history, bounds) == expected


@pytest.mark.parametrize(
    "key, bound, failed",
    [
        ("\u00c4REA", "\u00e4rea", "\u00e4rea"),
        # Full case mapping: one letter may lower-case to two code points, or to an ASCII letter.
        ("\u0130X", "i\u0307x", "i\u0307x"),
        ("\u212aW", "kw", "kw"),
        # A final sigma lower-cases by its place in the word.
        ("\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2", "\u03bf\u03b4\u03bf\u03c2"),
    ],
)
def test_keys_outside_ascii_are_lower_cased_as_the_host_does(key, bound, failed):
    assert key.lower() == bound
    bounds = CD + f"\ndouble nodrix:target:{bound}_max = 2\ndouble nodrix:target:mass_max = 2000"
    assert summary([f"t|domain=aero|cd=0.28|{key}=2.5|mass=1900"], bounds) == f"aero 2/3 pass ({failed} FAIL)"


def test_domains_in_name_order_with_failed_keys_in_gate_order():
    history = [
        "t|domain=dynamics|lateral_g=0.9",
        "t|domain=aero|cd=0.28|cl=0.5|cm=0.2",
        "t|domain=brakes|stop=40",
    ]
    bounds = (
        CD + "\ndouble nodrix:target:cl_max = 0.1\ndouble nodrix:target:cm_min = 0.3\n"
        "double nodrix:target:lateral_g_min = 0.85\nint nodrix:target:stop_max = 40"
    )
    assert summary(history, bounds) == "aero 1/3 pass (cl, cm FAIL) \u00b7 brakes 1/1 pass \u00b7 dynamics 1/1 pass"


def test_no_default_prim():
    assert summary(["t|domain=aero|cd=0.28"], CD, default_prim=False) == NONE


def test_bound_that_is_no_number_raises():
    with pytest.raises(ValueError, match=r"^could not convert string to float: 'low'$"):
        summary(["t|domain=aero|cd=0.28"], 'string nodrix:target:cd_max = "low"')
