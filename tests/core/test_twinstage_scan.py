"""Reading a product's twin as one flat attribute mapping."""

import textwrap

import pytest
from pxr import Tf

from nodrix_platform.core import twinstage


def product(tmp_path, body, design_intent=None, default_prim=True):
    """A product directory whose root prim holds `body`; optionally a design-intent file."""
    root = tmp_path / "car" / "car.usda"
    root.parent.mkdir(parents=True)
    meta = '(\n    defaultPrim = "car"\n)\n' if default_prim else ""
    root.write_text(f'#usda 1.0\n{meta}\ndef Xform "car"\n{{\n{textwrap.indent(textwrap.dedent(body), "    ")}\n}}\n')
    if design_intent is not None:
        (root.parent / "layers").mkdir()
        (root.parent / "layers" / "design_intent.usda").write_text(textwrap.dedent(design_intent))
    return root


def load(tmp_path, body, **kw):
    attrs = twinstage.load_product(product(tmp_path, body, **kw))
    for key in ("purpose", "visibility", "usd_file", "_design_keys"):
        attrs.pop(key, None)
    return attrs


@pytest.mark.parametrize(
    "body, expected",
    [
        (
            "double nodrix:current:cd = 0.31\ndouble nodrix:target:cd = 0.3\ndouble nodrix:product:cd = 0.5",
            {"cd": 0.31, "target_cd": 0.3},
        ),
        ("double nodrix:target:cd = 0.3\ndouble nodrix:product:cd = 0.5", {"cd": 0.3, "target_cd": 0.3}),
        ("double nodrix:product:cd = 0.5", {"cd": 0.5}),
        ("double cd = 0.7\ndouble nodrix:current:cd = 0.31", {"cd": 0.31}),
        ("double cd = 0.7", {"cd": 0.7}),
        # The first segment is not examined; the short name is the last segment.
        ("double other:current:sub:cd = 0.4", {"cd": 0.4}),
    ],
)
def test_namespace_priorities(tmp_path, body, expected):
    attrs = load(tmp_path, body)
    assert {k: attrs[k] for k in ("cd", "target_cd") if k in attrs} == expected


def test_other_namespaces_keep_their_full_name(tmp_path):
    attrs = load(
        tmp_path,
        """
        string nodrix:target_src:cd = "img:1|img:2"
        bool nodrix:aiAuthored = true
        string nodrix:provenance:fingerprint = "sha256:ab"
        double nodrix:current:cd
    """,
    )
    assert attrs == {
        "nodrix_target_src_cd": "img:1|img:2",
        "nodrix_aiAuthored": True,
        "nodrix_provenance_fingerprint": "sha256:ab",
    }


@pytest.mark.parametrize(
    "tolerance",
    [
        "double cd_tol = 0.5",
        "double cd_tolerance = 0.5",
        "double target_cd_tol = 0.5",
        "double nodrix:product:cd_tol = 0.5",
    ],
)
def test_ranges_synthesised_from_tolerance(tmp_path, tolerance):
    attrs = load(tmp_path, f"double nodrix:target:cd = 2.0\n{tolerance}")
    assert (attrs["target_cd_min"], attrs["target_cd_nominal"], attrs["target_cd_max"]) == (1.5, 2.0, 2.5)


def test_hand_set_bound_beats_synthesised_one(tmp_path):
    attrs = load(
        tmp_path,
        "double nodrix:target:cd = 2.0\ndouble nodrix:target:cd_min = 1.9\ndouble cd_tol = 0.5\n"
        "double target_cd_max = 9.0",
    )
    assert (attrs["target_cd_min"], attrs["target_cd_nominal"], attrs["target_cd_max"]) == (1.9, 2.0, 9.0)


def test_integer_target_gives_float_range(tmp_path):
    attrs = load(tmp_path, "int nodrix:target:cd = 2\nint cd_tol = 1")
    values = [attrs[f"target_cd_{s}"] for s in ("min", "nominal", "max")]
    assert values == [1.0, 2.0, 3.0]
    assert all(type(v) is float for v in values)


@pytest.mark.parametrize(
    "body", ['string nodrix:target:cd = "2"\ndouble cd_tol = 1', 'double nodrix:target:cd = 2\nstring cd_tol = "1"']
)
def test_text_target_or_tolerance_gives_no_range(tmp_path, body):
    assert "target_cd_min" not in load(tmp_path, body)


def test_mapping_order_and_reserved_keys(tmp_path):
    root = product(
        tmp_path,
        """
        double tol_free = 1
        string usd_file = "mine"
        double nodrix:product:mass = 1800
        double nodrix:current:cd = 0.3
        string nodrix:run:id = "r"
        double nodrix:target:cd = 0.28
        double cd_tol = 0.02
    """,
    )
    attrs = twinstage.load_product(str(root))
    keys = [k for k in attrs if k not in ("purpose", "visibility")]
    assert keys == [
        "nodrix_run_id",
        "cd",
        "target_cd",
        "mass",
        "cd_tol",
        "tol_free",
        "usd_file",
        "target_cd_min",
        "target_cd_nominal",
        "target_cd_max",
        "_design_keys",
    ]
    assert attrs["usd_file"] == str(root)
    assert type(attrs) is dict
    assert attrs["_design_keys"] == {"mass", "cd_tol", "tol_free", "usd_file"}


def test_no_default_prim_gives_empty_mapping(tmp_path):
    assert twinstage.load_product(product(tmp_path, "double cd = 1", default_prim=False)) == {}


def test_missing_root_raises(tmp_path):
    with pytest.raises(Tf.ErrorException):
        twinstage.load_product(tmp_path / "nothing.usda")


def test_design_keys_from_design_intent_file(tmp_path):
    root = product(
        tmp_path,
        "double nodrix:product:ignored = 1",
        design_intent="""\
        #usda 1.0
        over "car"
        {
            double nodrix:product:mass = 1800
          string notes = "x"
            double nodrix:req:id = 3
            token style = "a"
            custom double nodrix:product:width = 2
            float3 extent = (1, 2, 3)
            double[] series = [1, 2]
            def Scope "Child" { int nodrix:product:axles=2 }
        }
    """,
    )
    assert twinstage._design_intent_keys(root) == {"mass", "notes"}
    assert twinstage.load_product(root)["_design_keys"] == {"mass", "notes"}


def test_design_keys_fall_back_to_root_then_empty(tmp_path):
    root = product(tmp_path, 'double nodrix:product:mass = 1\nstring label = "a"')
    assert twinstage._design_intent_keys(str(root)) == {"mass", "label"}
    assert twinstage._design_intent_keys(tmp_path / "absent.usda") == set()


def test_design_keys_reject_bad_utf8(tmp_path):
    root = product(tmp_path, "double a = 1", design_intent="")
    (root.parent / "layers" / "design_intent.usda").write_bytes(b"double \xff = 1\n")
    with pytest.raises(UnicodeDecodeError):
        twinstage._design_intent_keys(root)


def test_scan_composes_sublayers(tmp_path):
    root = tmp_path / "car" / "car.usda"
    (root.parent / "layers").mkdir(parents=True)
    root.write_text(
        '#usda 1.0\n(\n defaultPrim = "car"\n subLayers = [@layers/prototype.usda@, '
        '@layers/design_intent.usda@]\n)\ndef Xform "car" {}\n'
    )
    (root.parent / "layers" / "prototype.usda").write_text(
        '#usda 1.0\nover "car" {\n double nodrix:current:cd = 0.3\n}\n'
    )
    (root.parent / "layers" / "design_intent.usda").write_text(
        '#usda 1.0\nover "car" {\n double nodrix:current:cd = 0.9\n double nodrix:target:cd = 0.25\n}\n'
    )
    attrs = twinstage.load_product(root)
    assert (attrs["cd"], attrs["target_cd"]) == (0.3, 0.25)


class StandInAttribute:
    def __init__(self, name, value):
        self.name, self.value = name, value

    def HasValue(self):  # noqa: N802 - the USD method it stands in for
        return self.value is not None

    def GetName(self):  # noqa: N802 - the USD method it stands in for
        return self.name

    def Get(self):  # noqa: N802 - the USD method it stands in for
        return self.value


class StandInPrim:
    def GetAttributes(self):  # noqa: N802 - the USD method it stands in for
        return [
            StandInAttribute("nodrix:target:cd", 0.3),
            StandInAttribute("nodrix:current:cd", None),
            StandInAttribute("cd_tol", 0.1),
            StandInAttribute("nodrix:aiAuthored", True),
        ]


def test_scan_asks_stand_in_attributes_their_own_way():
    assert twinstage._scan_prim_attributes(StandInPrim()) == {
        "nodrix_aiAuthored": True,
        "cd": 0.3,
        "target_cd": 0.3,
        "cd_tol": 0.1,
        "target_cd_min": 0.3 - 0.1,
        "target_cd_nominal": 0.3,
        "target_cd_max": 0.3 + 0.1,
    }


def test_scan_with_a_stand_in_usd_module(tmp_path, monkeypatch):
    from types import SimpleNamespace

    root = product(tmp_path, "double nodrix:target:cd = 0.3\ndouble mass = 1800")
    expected = twinstage.load_product(root)
    monkeypatch.setattr(twinstage, "Usd", SimpleNamespace(Stage=twinstage.Usd.Stage))
    assert twinstage.load_product(root) == expected


def test_target_array_gives_each_entry_its_own_value(tmp_path):
    attrs = load(tmp_path, 'double[] nodrix:target:series = [1, 2]\nstring nodrix:target:label = "a"')
    assert list(attrs["series"]) == list(attrs["target_series"]) == [1.0, 2.0]
    assert attrs["series"] is not attrs["target_series"]
    assert attrs["label"] == attrs["target_label"] == "a"
