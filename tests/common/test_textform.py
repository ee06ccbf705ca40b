"""The shared text forms and argument checks, held against the host."""

import decimal
import enum
import fractions
import math
import pathlib

import pytest

from nodrix_platform import _common

FLOATS = [
    0.0,
    -0.0,
    1.0,
    -1.0,
    0.1,
    0.5,
    1.5,
    2.5,
    -2.5,
    0.125,
    1 / 3,
    2 / 3,
    123.456,
    1e-4,
    9.99e-5,
    1e-5,
    1.5e-7,
    1e15,
    9999999999999998.0,
    1e16,
    1.5e16,
    1e22,
    1.7976931348623157e308,
    5e-324,
    0.30000000000000004,
    0.26,
    1850.0,
    0.24000000000000002,
    1234567.0000001,
    -0.000123,
    12345678901234567890.0,
    math.nan,
    -math.nan,
    math.inf,
    -math.inf,
    0.0000005,
    0.0000015,
    2.675,
    1.0005,
    0.045,
]


@pytest.mark.parametrize("value", FLOATS, ids=repr)
def test_float_forms_match_host(value):
    assert _common.float_repr(value) == repr(value)
    assert _common.text_form(value) == str(value)
    for precision in (0, 4, 6):
        assert _common.format_fixed(value, precision) == format(value, f".{precision}f")
        assert _common.format_fixed(value, precision, True) == format(value, f"+.{precision}f")
    assert _common.format_exp(value, 6) == format(value, ".6e")


@pytest.mark.parametrize(
    "value",
    [
        0,
        -3,
        1850,
        2**53 + 1,
        10**22,
        True,
        False,
        513.5,
        512.5,
        -0.4,
        -0.0,
        60.9,
        -101.1,
        decimal.Decimal("2.675"),
        fractions.Fraction(1, 3),
    ],
    ids=repr,
)
def test_fixed_form_of_host_values_matches_host_format(value):
    for precision in (0, 1, 3, 6):
        assert _common.fixed_form(value, precision) == format(value, f".{precision}f")
        assert _common.fixed_form(value, precision, True) == format(value, f"+.{precision}f")


@pytest.mark.parametrize("value", ["0.3", None, [1], 10**400], ids=repr)
def test_fixed_form_refuses_what_host_format_refuses(value):
    with pytest.raises(Exception) as host:  # noqa: PT011 - whatever the host raises, ours must match
        format(value, ".4f")
    with pytest.raises(type(host.value)) as ours:
        _common.fixed_form(value, 4)
    assert str(ours.value) == str(host.value)


@pytest.mark.parametrize(
    "value",
    [
        "plain",
        "it's",
        'say "hi"',
        "both ' and \"",
        "tab\tnew\nline",
        "\x00\x7f",
        "café ☃",
        "\U0001f600",
        "\u200b",
        "back\\slash",
        "\ud800",
    ],
    ids=repr,
)
def test_quoted_is_host_repr(value):
    assert _common.quoted(value) == repr(value)


@pytest.mark.parametrize(
    "value",
    ["text", 0, -17, 2**70, True, False, None, 1.0, 1e-7, pathlib.PurePosixPath("/a/b"), [1, "x"]],
    ids=repr,
)
def test_text_form_matches_str(value):
    assert _common.text_form(value) == str(value)


class Shouting(str):
    def __str__(self):
        return self.upper()


class Word(str, enum.Enum):  # noqa: UP042 (its str() is "Word.AERO", unlike a StrEnum)
    AERO = "aero"


@pytest.mark.parametrize(
    "value, text",
    [(Shouting("quiet"), "quiet"), (Word.AERO, "aero"), ("plain", "plain"), (3, "3"), (None, "None"), (2.5, "2.5")],
    ids=repr,
)
def test_text_value_reads_a_str_by_its_value_and_text_form_is_str(value, text):
    assert _common.text_value(value) == text
    assert _common.text_form(value) == str(value)


class Unprintable:
    def __str__(self):
        raise LookupError("no text")


@pytest.mark.parametrize("form", [_common.text_form, _common.text_value])
def test_an_error_of_str_reaches_the_caller(form):
    with pytest.raises(LookupError, match="no text"):
        form(Unprintable())


class StrChild(str):
    pass


class DictChild(dict):
    pass


@pytest.mark.parametrize(
    "check, good, bad, expected",
    [
        (_common.arg_str, "x", StrChild("x"), "str"),
        (_common.arg_str, "x", b"x", "str"),
        (_common.arg_str, "x", None, "str"),
        (_common.arg_dict, {}, DictChild(), "dict"),
        (_common.arg_dict, {"a": 1}, [("a", 1)], "dict"),
        (_common.arg_list, [1], (1,), "list"),
    ],
)
def test_strict_types(check, good, bad, expected):
    assert check(good) is good
    with pytest.raises(TypeError) as err:
        check(bad)
    got = type(bad).__name__
    assert str(err.value) == f"Argument 'value' has incorrect type (expected {expected}, got {got})"


def test_or_none_admits_none_only():
    assert _common.arg_str_or_none(None) is None
    with pytest.raises(TypeError, match=r"expected str, got int"):
        _common.arg_str_or_none(3)


@pytest.mark.parametrize("value, expected", [(3, 3), (2.9, 2), (-2.9, -2), (True, 1), (10**12, 10**12)])
def test_int_truncates_toward_zero(value, expected):
    assert _common.arg_int(value) == expected


@pytest.mark.parametrize("value", ["3", None, b"3", [3], 1j])
@pytest.mark.parametrize("check, kind", [(_common.arg_int, "int"), (_common.arg_float, "float")])
def test_number_arguments_refuse_non_numbers(check, kind, value):
    with pytest.raises(TypeError, match=rf"^Argument 'value' has incorrect type \(expected {kind}, got "):
        check(value)


class OnlyFloat:
    def __float__(self):
        return 2.5


class OnlyInt:
    def __int__(self):
        return 3


class OnlyIndex:
    def __index__(self):
        return 4


@pytest.mark.parametrize("value", [OnlyFloat(), OnlyInt(), OnlyIndex()], ids=lambda v: type(v).__name__)
@pytest.mark.parametrize("check, host", [(_common.arg_int, int), (_common.arg_float, float)])
def test_a_number_the_host_conversion_refuses_fails_with_the_host_error(check, host, value):
    try:
        expected = host(value)
    except Exception as refused:  # noqa: BLE001  whatever the host raises is what the check must raise
        with pytest.raises(type(refused)) as ours:
            check(value)
        assert not str(ours.value).startswith("Argument 'value'")
    else:
        assert check(value) == expected


@pytest.mark.parametrize("value", [3, 2.5, -0.0, True, 2**60 + 1, fractions.Fraction(1, 3)])
def test_float_reads_numbers_as_the_host_float_does(value):
    out = _common.arg_float(value)
    assert type(out) is float
    assert repr(out) == repr(float(value))
