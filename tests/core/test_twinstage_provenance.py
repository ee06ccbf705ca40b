"""write_provenance_attrs on a layer's PrimSpec and on a live prim."""

from __future__ import annotations

import pytest
from pxr import Sdf, Tf, Usd

from nodrix_platform.core import twinstage


def prim_spec_target():
    layer = Sdf.Layer.CreateAnonymous()
    prim_spec = Sdf.CreatePrimInLayer(layer, "/car")
    return layer, prim_spec, lambda name: layer.GetAttributeAtPath(f"/car.{name}")


def live_prim_target():
    stage = Usd.Stage.CreateInMemory()
    prim = stage.DefinePrim("/car", "Xform")
    layer = stage.GetRootLayer()
    return stage, prim, lambda name: layer.GetAttributeAtPath(f"/car.{name}")


@pytest.fixture(params=[prim_spec_target, live_prim_target], ids=["prim_spec", "live_prim"])
def target(request):
    keep, prim, find = request.param()
    yield prim, find
    del keep


def read(find, name):
    found = find(name)
    return None if not found else (found.typeName, found.default)


def test_pairs_become_string_attributes_holding_their_text(target):
    prim, find = target
    assert twinstage.write_provenance_attrs(prim, {"cd": "aero:demo", "n": 5, "ok": True, "gone": None}) is None
    String = Sdf.ValueTypeNames.String  # noqa: N806 - USD's own name for the type
    assert read(find, "nodrix:provenance:cd") == (String, "aero:demo")
    assert read(find, "nodrix:provenance:n") == (String, "5")
    assert read(find, "nodrix:provenance:ok") == (String, "True")
    assert read(find, "nodrix:provenance:gone") == (String, "None")


def test_a_second_write_replaces_the_text_under_the_given_namespace(target):
    prim, find = target
    twinstage.write_provenance_attrs(prim, {"fingerprint": "sha256:1", "image": {"a": 1}}, ns="nodrix:run:provenance")
    twinstage.write_provenance_attrs(prim, {"fingerprint": "sha256:2"}, ns="nodrix:run:provenance")
    assert read(find, "nodrix:run:provenance:fingerprint") == (Sdf.ValueTypeNames.String, "sha256:2")
    assert read(find, "nodrix:run:provenance:image") == (Sdf.ValueTypeNames.String, "{'a': 1}")
    assert read(find, "nodrix:provenance:fingerprint") is None


def test_an_existing_attribute_spec_is_reused():
    _layer, prim_spec, _find = prim_spec_target()
    old = Sdf.AttributeSpec(prim_spec, "nodrix:provenance:cd", Sdf.ValueTypeNames.String)
    old.default = "old"
    twinstage.write_provenance_attrs(prim_spec, {"cd": "new"})
    assert [a.name for a in prim_spec.attributes] == ["nodrix:provenance:cd"]
    assert old.default == "new"


def test_an_empty_mapping_writes_nothing(target):
    prim, find = target
    twinstage.write_provenance_attrs(prim, {})
    assert read(find, "nodrix:provenance:cd") is None


def test_usd_refusing_a_name_stops_the_loop_after_the_pairs_before_it(target):
    prim, find = target
    # USD takes no namespace segment that starts with a digit.
    with pytest.raises(Tf.ErrorException):
        twinstage.write_provenance_attrs(prim, {"cd": "a", 3: "b", "cl": "c"})
    assert read(find, "nodrix:provenance:cd") is not None
    assert read(find, "nodrix:provenance:cl") is None


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda p: twinstage.write_provenance_attrs(p, [("cd", 1)]),
            "Argument 'kv' has incorrect type (expected dict, got list)",
        ),
        (
            lambda p: twinstage.write_provenance_attrs(p, {}, ns=None),
            "Argument 'ns' has incorrect type (expected str, got NoneType)",
        ),
        (lambda p: twinstage.write_provenance_attrs(p, {}, "nodrix:x"), None),
    ],
)
def test_argument_checks(call, message):
    _, prim_spec, _ = prim_spec_target()
    with pytest.raises(TypeError) as caught:
        call(prim_spec)
    if message:
        assert str(caught.value) == message
