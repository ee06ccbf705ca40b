import os

import pytest
from pxr import Sdf

from mutating import ClearsOnStr, clearing, fresh
from nodrix_platform.core import twinstage
from twin_files import layer_value, string_array, write_product

PEER_LAYER = '#usda 1.0\n\nover "car"\n{\n    double nodrix:current:cd = 0.9\n    double peer_only = 7\n}\n'


def files_under(directory):
    return sorted(str(p.relative_to(directory)) for p in directory.rglob("*") if p.is_file())


def sublayers(root):
    layer = Sdf.Layer.OpenAsAnonymous(str(root))
    return list(layer.subLayerPaths)


@pytest.mark.parametrize(
    "name, stored",
    [
        ("peer/one:two", "peer_one_two"),
        ("", "peer"),
        ("site-A_2", "site-A_2"),
        ("bürö٣", "bürö٣"),
        ("a\udc80b", "a_b"),
        ("../x", "___x"),
        ("a/b", "a_b"),
        ("/etc/passwd", "_etc_passwd"),
        ("C:\\peers\\x", "C__peers_x"),
        ("..", "__"),
        ("a b.c", "a_b_c"),
    ],
)
def test_the_peer_name_becomes_a_file_inside_layers_imported(tmp_path, name, stored):
    root = write_product(tmp_path / "ws", layers={"prototype": ""})
    before = files_under(tmp_path)
    assert twinstage.import_layer_weaker(root, name, PEER_LAYER) is True
    relative = f"layers/imported/{stored}.usda"
    assert files_under(tmp_path) == sorted([*before, f"ws/car/{relative}"])
    assert (root.parent / relative).read_bytes() == PEER_LAYER.encode()
    assert sublayers(root) == ["layers/prototype.usda", relative]


def test_importing_again_reports_only_a_changed_text(tmp_path):
    root = write_product(tmp_path, layers={"prototype": "double nodrix:current:cd = 0.3", "design_intent": ""})
    target = root.parent / "layers" / "imported" / "p1.usda"
    assert twinstage.import_layer_weaker(root, "p1", PEER_LAYER) is True
    os.utime(target, (0, 0))  # an unchanged text is still written again
    assert twinstage.import_layer_weaker(usda_path=str(root), name="p1", usda_text=PEER_LAYER) is False
    assert target.stat().st_mtime > 0
    assert target.read_text() == PEER_LAYER

    changed = PEER_LAYER.replace("7", "8").replace("\n", "\r\n")
    assert twinstage.import_layer_weaker(root, "p1", changed) is True
    assert target.read_bytes() == changed.encode()
    assert sublayers(root) == ["layers/prototype.usda", "layers/design_intent.usda", "layers/imported/p1.usda"]


def test_the_imported_layer_is_the_weakest(tmp_path):
    root = write_product(tmp_path, layers={"prototype": "double nodrix:current:cd = 0.3"})
    twinstage.import_layer_weaker(root, "p1", PEER_LAYER.replace("peer_only = 7", "peer_only = 7.5"))
    product = twinstage.load_product(str(root))
    assert (product["cd"], product["peer_only"]) == (0.3, 7.5)


def test_a_peer_named_after_a_product_layer_stays_the_weakest(tmp_path):
    root = write_product(tmp_path, layers={"prototype": "double nodrix:current:cd = 0.3"})
    twinstage.import_layer_weaker(root, "twin", PEER_LAYER)
    assert twinstage.ensure_canonical_layer_order(root) is False
    assert sublayers(root) == ["layers/prototype.usda", "layers/imported/twin.usda"]
    assert twinstage.load_product(str(root))["cd"] == 0.3


def test_the_products_own_writes_never_go_into_a_peer_layer(tmp_path):
    root = write_product(tmp_path)  # no prototype layer: the product's results live in its root
    twinstage.import_layer_weaker(root, "prototype", PEER_LAYER)
    line = "2026-01-01T00:00:00+00:00|domain=aero|run=c"
    assert twinstage.import_history_entries(root, [line]) == 1
    assert twinstage.tag_baseline(root, "aero", {"cd": 0.3})
    assert twinstage.clean_history(root, 10**7)["after"] == 1
    assert (root.parent / "layers" / "imported" / "prototype.usda").read_text() == PEER_LAYER
    assert list(layer_value(root, "car", "resultsHistory")) == [line]
    assert len(layer_value(root, "car", "nodrix:baseline:history")) == 1
    assert [r["raw"] for r in twinstage.load_product_history(root)] == [line]


def test_a_missing_root_imports_nothing(tmp_path):
    assert twinstage.import_layer_weaker(tmp_path / "car" / "car.usda", "p1", PEER_LAYER) is False
    assert twinstage.import_history_entries(tmp_path / "car" / "car.usda", ["x|run=1"]) == 0
    assert files_under(tmp_path) == []


LOCAL = [
    "2026-01-01T00:00:00+00:00|domain=aero|cd=0.300000|run=aaaaaaaaaaaa",
    "2026-01-02T00:00:00+00:00|domain=aero|cd=0.310000",
    "2026-01-02T00:00:00+00:00|domain=aero|cd=0.310000",
]


def test_peer_lines_join_unless_their_run_pin_or_stamp_is_held(tmp_path):
    root = write_product(tmp_path, layers={"prototype": string_array("resultsHistory", LOCAL)})
    peer = [
        "2026-05-05T00:00:00+00:00|domain=dynamics|cd=9|run=aaaaaaaaaaaa",  # pin held
        "2026-01-02T00:00:00+00:00|domain=aero|cd=0.999999",  # stamp held, no pin
        "2026-01-02T00:00:00+00:00|domain=aero|cd=0.31|run=bbbbbbbbbbbb",  # held stamp, new pin
        "",
        "2026-01-03T00:00:00+00:00|domain=aero",
        "2026-01-03T00:00:00+00:00|domain=aero|note=repeat in the input",
        "2026-01-04T00:00:00+00:00|domain=aero|run=bbbbbbbbbbbb",  # pin added above
        20260105,
    ]
    assert twinstage.import_history_entries(root, peer) == 3
    layer = root.parent / "layers" / "prototype.usda"
    assert list(layer_value(layer, "car", "resultsHistory")) == [*LOCAL, peer[2], peer[4], "20260105"]
    assert twinstage.import_history_entries(str(root), raw_entries=peer) == 0


def test_entries_emptied_while_they_are_read_are_each_imported(tmp_path):
    root = write_product(tmp_path, layers={"prototype": ""})
    first = ClearsOnStr("2026-01-03T00:00:00+00:00|domain=aero|run=cccccccccccc")
    entries = clearing([first, fresh("2026-01-04T00:00:00+00:00|domain=aero|run=dddddddddddd")], first)
    assert twinstage.import_history_entries(root, entries) == 2
    assert [line[-12:] for line in layer_value(root.parent / "layers" / "prototype.usda", "car", "resultsHistory")] == [
        "cccccccccccc",
        "dddddddddddd",
    ]


def test_nothing_new_writes_nothing(tmp_path):
    root = write_product(tmp_path, layers={"prototype": ""})
    layer = root.parent / "layers" / "prototype.usda"
    text = layer.read_text()
    assert twinstage.import_history_entries(root, ["", ""]) == 0
    assert twinstage.import_history_entries(root, []) == 0
    assert layer.read_text() == text


def test_history_joins_the_root_when_there_is_no_prototype(tmp_path):
    root = write_product(tmp_path)
    assert twinstage.import_history_entries(root, ["2026-01-01T00:00:00|domain=aero|run=c"]) == 1
    assert list(layer_value(root, "car", "resultsHistory")) == ["2026-01-01T00:00:00|domain=aero|run=c"]


@pytest.mark.parametrize("layers, default_prim", [({"prototype": None}, True), ({"prototype": ""}, False)])
def test_no_product_prim_in_the_result_layer_imports_nothing(tmp_path, layers, default_prim):
    root = write_product(tmp_path, layers=layers, default_prim=default_prim)
    text = (root.parent / "layers" / "prototype.usda").read_text()
    assert twinstage.import_history_entries(root, ["2026-01-01T00:00:00|run=c"]) == 0
    assert (root.parent / "layers" / "prototype.usda").read_text() == text


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda p: twinstage.import_layer_weaker(p, None, ""),
            "'name' has incorrect type (expected str, got NoneType)",
        ),
        (
            lambda p: twinstage.import_layer_weaker(p, "x", b"#usda 1.0"),
            "'usda_text' has incorrect type (expected str, got bytes)",
        ),
        (
            lambda p: twinstage.import_history_entries(p, ("a",)),
            "'raw_entries' has incorrect type (expected list, got tuple)",
        ),
    ],
)
def test_arguments_are_typed_strictly(tmp_path, call, message):
    with pytest.raises(TypeError) as raised:
        call(tmp_path / "missing.usda")
    assert str(raised.value) == "Argument " + message
