import pytest

from mutating import ClearsOnHash, clearing
from nodrix_platform.core import twinstage
from twin_files import write_product

A = """
double nodrix:current:cd = 0.3
int nodrix:product:steps = 400
int64 nodrix:product:big = 9223372036854775807
double nodrix:product:mass = 1800
int nodrix:product:seats = 5
bool nodrix:aiAuthored = 1
string nodrix:product:name = "alpha"
string nodrix:product:trim = "sport"
double a_first = 1
"""
B = """
double nodrix:current:cd = 0.25
int nodrix:product:steps = 350
int64 nodrix:product:big = -1
double nodrix:product:mass = 1750.5
double nodrix:product:seats = 4.5
bool nodrix:aiAuthored = 0
string nodrix:product:name = "beta"
double nodrix:product:trim = 2
"""


@pytest.fixture
def products(tmp_path):
    return write_product(tmp_path / "a", root_body=A), write_product(tmp_path / "b", root_body=B)


def test_without_attrs_every_attribute_numeric_in_both_is_compared_in_sorted_order(products):
    diff = twinstage.diff_products(*products)
    assert list(diff) == ["big", "cd", "mass", "nodrix_aiAuthored", "seats", "steps"]
    assert diff["cd"][:2] == (0.3, 0.25)
    assert diff["cd"][2] == pytest.approx(0.05)
    assert diff["steps"] == (400, 350, 50)
    assert type(diff["steps"][2]) is int
    assert diff["big"] == (9223372036854775807, -1, 9223372036854775808)
    assert diff["seats"] == (5, 4.5, 0.5)
    assert type(diff["seats"][2]) is float
    assert diff["mass"] == (1800.0, 1750.5, 49.5)
    assert diff["nodrix_aiAuthored"] == (True, False, 1)
    assert type(diff["nodrix_aiAuthored"][2]) is int


def test_named_attrs_are_listed_in_the_given_order_whatever_the_products_hold(products):
    diff = twinstage.diff_products(str(products[0]), str(products[1]), ["trim", "missing", "cd", "name", "cd"])
    assert list(diff) == ["trim", "missing", "cd", "name"]
    assert diff["trim"] == ("sport", 2.0, None)
    assert diff["missing"] == (None, None, None)
    assert diff["name"] == ("alpha", "beta", None)


def test_named_attrs_are_read_as_given_when_a_lookup_empties_the_list(products):
    attrs = [ClearsOnHash("cd"), "steps", "name"]
    clearing(attrs, attrs[0])
    diff = twinstage.diff_products(*products, attrs)
    assert list(diff) == ["cd", "steps", "name"]
    assert diff["steps"] == (400, 350, 50)


def test_products_without_default_prim_diff_to_nothing(tmp_path):
    a = write_product(tmp_path / "a", root_body=A, default_prim=False)
    b = write_product(tmp_path / "b", root_body=B, default_prim=False)
    assert twinstage.diff_products(a, b) == {}
    assert twinstage.diff_products(path_a=a, path_b=b, attrs=[]) == {}
    assert twinstage.diff_products(a, b, ["cd"]) == {"cd": (None, None, None)}


def test_attrs_must_be_a_plain_list(products):
    with pytest.raises(TypeError) as raised:
        twinstage.diff_products(*products, ("cd",))
    assert str(raised.value) == "Argument 'attrs' has incorrect type (expected list, got tuple)"


BENCHMARK = """
def Scope "Competitors"
{
    def Xform "zephyr"
    {
        double nodrix:current:cd = 0.24
        int nodrix:product:seats = 4
        string nodrix:product:name = "Zephyr"
        bool nodrix:aiAuthored = 0
        string nodrix:provenance:fingerprint = "sha256:2"
        double only_theirs = 1
    }
    def Xform "arrow"
    {
    }
    over "ghost"
    {
        double nodrix:current:cd = 0.5
    }
}
"""
OWN = """
double nodrix:current:cd = 0.28
int nodrix:product:seats = 5
string nodrix:product:name = "Car"
bool nodrix:aiAuthored = 1
string nodrix:provenance:fingerprint = "sha256:1"
double only_ours = 1
"""


def test_a_competitor_is_compared_attribute_by_full_name(tmp_path):
    root = write_product(tmp_path, root_body=OWN, layers={"benchmark": BENCHMARK})
    diff = twinstage.diff_against_benchmark(root, "zephyr")
    assert list(diff) == sorted(diff)
    assert not any(name.startswith("nodrix:provenance:") for name in diff)
    assert "only_ours" not in diff
    assert "only_theirs" not in diff
    assert diff["nodrix:current:cd"][:2] == (0.28, 0.24)
    assert diff["nodrix:current:cd"][2] == pytest.approx(0.04)
    assert diff["nodrix:product:seats"] == (5, 4, 1)
    assert diff["nodrix:product:name"] == ("Car", "Zephyr", None)
    assert diff["nodrix:aiAuthored"] == (True, False, 1)
    assert diff["visibility"] == ("inherited", "inherited", None)  # schema attributes count too
    # A competitor stated only as an over is still a prim of the stage.
    ghost = twinstage.diff_against_benchmark(usda_path=str(root), competitor_name="ghost")
    assert ghost["nodrix:current:cd"][1] == 0.5


@pytest.mark.parametrize(
    "layers, name, available",
    [
        ({"benchmark": BENCHMARK}, "meridian", "['zephyr', 'arrow']"),
        ({"benchmark": BENCHMARK}, "../zephyr", "['zephyr', 'arrow']"),
        ({"benchmark": BENCHMARK}, "", "['zephyr', 'arrow']"),
        ({}, "zephyr", "[]"),
    ],
)
def test_a_missing_competitor_raises_with_those_available(tmp_path, layers, name, available):
    root = write_product(tmp_path, root_body=OWN, layers=layers)
    with pytest.raises(ValueError) as raised:  # noqa: PT011 - the whole message is compared below
        twinstage.diff_against_benchmark(root, name)
    assert str(raised.value) == f"Competitor '{name}' not found. Available: {available}"


def test_a_product_without_default_prim_has_no_competitors(tmp_path):
    root = write_product(tmp_path, layers={"benchmark": BENCHMARK}, default_prim=False)
    with pytest.raises(ValueError, match=r"^Competitor 'zephyr' not found\. Available: \[\]$"):
        twinstage.diff_against_benchmark(root, "zephyr")


def test_the_competitor_name_must_be_text(tmp_path):
    with pytest.raises(TypeError) as raised:
        twinstage.diff_against_benchmark(tmp_path / "missing.usda", None)
    assert str(raised.value) == "Argument 'competitor_name' has incorrect type (expected str, got NoneType)"
