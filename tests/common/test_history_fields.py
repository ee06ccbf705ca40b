"""The "|"-separated field layout of history lines, held against the host's str.split and str.join."""

import pytest

from nodrix_platform import _common


@pytest.mark.parametrize(
    "text",
    [
        "",
        "|",
        "||",
        "a",
        "a|",
        "|a",
        "2026-08-03T10:29:59+00:00|domain=aero: cd=0.2810|run=r1",
        "a||b",
        "é|\U0001f600|",
        "x\ud800|y",
    ],
    ids=repr,
)
def test_split_and_join_fields_match_host(text):
    fields = text.split("|")
    assert _common.split_fields(text) == fields
    assert _common.join_fields(fields) == text


@pytest.mark.parametrize("fields", [[], [""], ["", ""], ["a", "b=c", ""]], ids=repr)
def test_join_fields_is_host_join(fields):
    assert _common.join_fields(fields) == "|".join(fields)


@pytest.mark.parametrize(
    "key, value", [("run", "r1"), ("", ""), ("domain", "aero: cd=1"), ("k", "a=b|c"), ("é", "\ud800")]
)
def test_named_field_is_key_equals_value(key, value):
    assert _common.named_field(key, value) == f"{key}={value}"
