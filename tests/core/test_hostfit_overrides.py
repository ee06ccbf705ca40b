"""filter_overrides: top-level case parameters that the solver owns are stripped, one warning each."""

import pytest
import yaml

from nodrix_platform.core import hostfit

CASE = "# wind tunnel case\nspeed: 30   # m/s\nmesh_size: 0.5\nyaw: 5\nmesh: {refine: 2, mesh_size: 1}\n"


def warning(name):
    return f"stripped rejected param '{name}' from case.yaml (solver owns it)"


def test_rejected_keys_are_removed_in_document_order(hostfit_registry):
    hostfit_registry["cfd"] = {"overrides": {"accept": ["speed"], "reject": ["yaw", "mesh_size", "absent"]}}
    text, warnings = hostfit.filter_overrides("cfd", CASE)
    assert text == "speed: 30\nmesh:\n  refine: 2\n  mesh_size: 1\n"
    assert warnings == [warning("mesh_size"), warning("yaw")]


def test_non_text_keys_are_named_by_their_text_form(hostfit_registry):
    hostfit_registry["cfd"] = {"overrides": {"reject": [2.5, 1]}}
    assert hostfit.filter_overrides(solver="cfd", case_yaml="1: a\n2.5: b\nz: c\n") == (
        "z: c\n",
        [warning("1"), warning("2.5")],
    )


@pytest.mark.parametrize(
    "entry, case",
    [
        ({"overrides": {"reject": ["absent"]}}, CASE),
        ({"overrides": {"reject": ["refine"]}}, CASE),
        ({"overrides": {"reject": ["speed"]}}, "speed: [unclosed\n"),
        ({"overrides": {"reject": ["speed"]}}, "- speed\n- yaw\n"),
        ({"overrides": {"reject": ["speed"]}}, ""),
    ],
)
def test_text_comes_back_byte_for_byte_when_nothing_is_removed(hostfit_registry, entry, case):
    hostfit_registry["cfd"] = entry
    assert hostfit.filter_overrides("cfd", case) == (case, [])


@pytest.mark.parametrize(
    "entry", [None, {}, {"overrides": {}}, {"overrides": {"reject": []}}, {"overrides": {"accept": ["speed"]}}]
)
def test_nothing_to_reject_does_not_even_parse(hostfit_registry, monkeypatch, entry):
    if entry is not None:
        hostfit_registry["cfd"] = entry
    monkeypatch.setattr(yaml, "safe_load", lambda _text: pytest.fail("case parsed"))
    assert hostfit.filter_overrides("cfd", CASE) == (CASE, [])


@pytest.mark.parametrize(
    "entry, error",
    [
        ({"overrides": ["speed"]}, AttributeError),
        ({"overrides": None}, AttributeError),
        ({"overrides": {"reject": None}}, TypeError),
        ({"overrides": {"reject": 3}}, TypeError),
    ],
)
def test_malformed_overrides_raise(hostfit_registry, entry, error):
    hostfit_registry["cfd"] = entry
    with pytest.raises(error):
        hostfit.filter_overrides("cfd", CASE)


class Text(str):
    pass


@pytest.mark.parametrize(
    "args, name", [((None, CASE), "solver"), (("cfd", b"speed: 1"), "case_yaml"), (("cfd", Text(CASE)), "case_yaml")]
)
def test_arguments_must_be_text(args, name):
    with pytest.raises(TypeError, match=rf"^Argument '{name}' has incorrect type \(expected str, got \w+\)$"):
        hostfit.filter_overrides(*args)
