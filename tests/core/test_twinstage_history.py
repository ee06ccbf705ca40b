import math
import re
from datetime import datetime

import pytest

from nodrix_platform.core import twinstage
from twin_files import string_array, write_product

LINE = (
    "2026-10-05T06:48:23.967696+00:00|domain=aero|local=2026-10-05T08:48:23.967696+02:00"
    "|tz=Europe/Berlin|cd=0.281000|solver=demo|run=0a1b2c3d4e5f"
)


def history_of(tmp_path, prototype=None, benchmark=None, root=None):
    layers = {
        "prototype": string_array("resultsHistory", prototype or []),
        "benchmark": string_array("resultsHistory", benchmark or []),
    }
    root_body = string_array("resultsHistory", root) if root else ""
    return twinstage.load_product_history(write_product(tmp_path, layers=layers, root_body=root_body))


def parse(tmp_path, line):
    [record] = history_of(tmp_path, prototype=[line])
    return record


def test_a_written_line_parses_into_its_record(tmp_path):
    record = parse(tmp_path, LINE)
    assert record == {
        "raw": LINE,
        "timestamp": "2026-10-05T06:48:23.967696+00:00",
        "domain": "aero",
        "type": "simulated:aero",
        "local": "2026-10-05T08:48:23.967696+02:00",
        "tz": "Europe/Berlin",
        "cd": 0.281,
        "solver": "demo",
        "run": "0a1b2c3d4e5f",
    }
    assert list(record) == ["raw", "timestamp", "domain", "type", "local", "tz", "cd", "solver", "run"]


@pytest.mark.parametrize(
    "fields, expected",
    [
        ("CD=1.5", {"cd": 1.5}),
        ("Domain=aero", {"domain": "aero", "type": "simulated:aero"}),
        ("a=b=c", {"a": "b=c"}),
        ("cd=1|cd=2", {"cd": 2.0}),
        ("domain=1", {"domain": 1.0, "type": "simulated:1"}),
        ("type=simulated:aero|cd=0.3", {"type": "simulated:aero", "domain": "aero"}),
        ("type=2.5", {"type": 2.5, "domain": "2.5"}),
        ("note|cd=0.3", {"cd": 0.3}),
        ("raw=replaced", {"raw": "replaced"}),
        ("domain=aero|type=custom", {"domain": "aero", "type": "custom"}),
        ("ÄRGER=1", {"ärger": 1.0}),
        ("İD=1", {"i̇d": 1.0}),
        ("=x", {"": "x"}),
    ],
)
def test_fields_are_keyed_lower_case_with_later_fields_winning(tmp_path, fields, expected):
    record = parse(tmp_path, "2026-01-01T00:00:00+00:00|" + fields)
    for key, value in expected.items():
        assert record[key] == value, key
        assert type(record[key]) is type(value), key
    assert "note" not in record
    if "domain" not in fields.lower() and "type" not in fields.lower():
        assert record["domain"] == ""
        assert "type" not in record


@pytest.mark.parametrize(
    "text",
    [
        "0.281000",
        "-1.000000e-04",
        "1.234560e+06",
        "+1.5",
        ".5",
        "5.",
        "1E5",
        "-0",
        "007",
        "1e400",
        "1e-400",
        " 1.5 ",
        "1_000",
        "inf",
        "-Infinity",
        "NaN",
        "١٢",
        "0x10",
        "1e",
        ".",
        "",
        "-",
        "1.2.3",
        "e5",
        "1__0",
        "nan(1)",
        "abc",
        "1e5_0",
        "+nan",
        "1e+",
        "\u00a01.5",
        "1.5\u2003",
        "-.5e-3",
        "5e",
        "+-1",
    ],
)
def test_values_convert_as_the_host_float_does(tmp_path, text):
    value = parse(tmp_path, "2026-01-01T00:00:00|v=" + text)["v"]
    try:
        expected = float(text)
    except ValueError:
        assert value == text
        return
    assert type(value) is float
    assert (math.isnan(value) and math.isnan(expected)) or (
        value == expected and math.copysign(1, value) == math.copysign(1, expected)
    )


def test_lines_of_both_layers_sort_by_written_wall_clock(tmp_path):
    prototype = [
        "2026-03-01T11:00:00+01:00|domain=aero|tag=p-eleven",
        "2026-03-01T10:30:00.000001+00:00|domain=aero|tag=p-same",
        "20260301T103000|type=simulated:dynamics|tag=p-legacy",
        "not a stamp|domain=aero|tag=p-garbage",
        "20261301T000000|domain=aero|tag=p-bad-month",
    ]
    benchmark = [
        "2026-03-01T10:00:00+00:00|domain=aero|tag=b-ten",
        "2026-03-01T10:30:00+00:00|domain=aero|tag=b-same-as-legacy",
        "2026-03-01 09:00:00|domain=aero|tag=b-other-iso-form",
        "",
        "2026-03-02T00:00:00|domain=aero|timestamp=5|tag=b-numeric-stamp",
    ]
    records = history_of(tmp_path, prototype=prototype, benchmark=benchmark)
    assert [r.get("tag") for r in records] == [
        "p-garbage",
        "p-bad-month",
        None,
        "b-numeric-stamp",
        "b-other-iso-form",
        "b-ten",
        "p-legacy",
        "b-same-as-legacy",
        "p-same",
        "p-eleven",
    ]
    empty = records[2]
    assert empty == {"raw": "", "timestamp": "", "domain": ""}
    assert records[3]["timestamp"] == 5.0


def written_wall_clock(stamp):
    """The order a stamp takes: ISO as written (offset dropped), else the legacy digits, else first."""
    try:
        return datetime.fromisoformat(stamp).replace(tzinfo=None)
    except ValueError:
        pass
    legacy = re.match(r"^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})", stamp)
    if legacy:
        try:
            return datetime(*map(int, legacy.groups()))
        except ValueError:
            pass
    return datetime.min


STAMPS = [
    "2026-01-01T00:00:00.000001+00:00",
    "2026-01-01T00:00:00+00:00",
    "2024-02-29T12:00:00+00:00",
    "2026-02-29T12:00:00+00:00",
    "2026-01-01T00:00:00.5+00:00",
    "2025-12-31T23:59:59-23:59",
    "2025-12-31T23:59:59+24:00",
    "2025-12-31T24:00:00",
    "2025-12-31T23:59:60",
    "2026-01-01T00:00:00Z",
    "2025-12-31",
    "2025-W53-7",
    "2025-12-31 23:00",
    "2025-12-31T23:00:00.1234567",
    "0000-01-01T00:00:00",
    "20251231T230000",
    "20251231T225959junk",
    "٢٠٢٥١٢٣١T220000",  # noqa: RUF001 - digits of another script, on purpose
    "20251331T000000",
    "2025-12-31T22:30:00+0100",
    "2025-12-31T22:30:00.000000+01:00:30",
    "2025-12-31T2",
    "20251231",
    "",
    # The compact form, whole or with a fraction, in range and out of it.
    "20251231T225958.123456",
    "20251231T225958.12345",
    "20251231T225958,123456",
    "20251231T225958.1234567",
    "20240229T010000",
    "20250229T010000",
    "20251231T240000",
    "20251231T226000",
    "20251231T225960",
    "00001231T000000",
    "20251231T225958+01:00",
    "20251231T2259",
    " 20251231T225957",
    "x20251231T225957",
]


def test_stamps_order_as_written_iso_then_legacy_then_first(tmp_path):
    lines = [f"{stamp}|i={i}" for i, stamp in enumerate(STAMPS)]
    records = history_of(tmp_path, prototype=lines)
    expected = sorted(range(len(STAMPS)), key=lambda i: written_wall_clock(STAMPS[i]))
    assert [int(r["i"]) for r in records] == expected


def test_composed_history_is_read_only_when_the_result_layers_hold_none(tmp_path):
    root = ["2026-01-02T00:00:00|domain=aero|n=2", "2026-01-01T00:00:00|domain=aero|n=1"]
    records = history_of(tmp_path, root=root)
    assert [r["n"] for r in records] == [1.0, 2.0]

    layers = {
        "twin": string_array("resultsHistory", ["2026-01-05T00:00:00|domain=aero|n=9"]),
        "prototype": string_array("resultsHistory", ["2026-01-01T00:00:00|domain=aero|n=1"]),
    }
    root = write_product(tmp_path / "stronger", layers=layers)
    assert [r["n"] for r in twinstage.load_product_history(root)] == [1.0]


@pytest.mark.parametrize("layers", [{}, {"prototype": None}, {"prototype": "", "benchmark": "double x = 1"}])
def test_a_product_without_history_has_none(tmp_path, layers):
    assert twinstage.load_product_history(str(write_product(tmp_path, layers=layers))) == []


def test_a_product_without_default_prim_falls_back_to_nothing(tmp_path):
    root = write_product(tmp_path, layers={"prototype": string_array("resultsHistory", ["x"])}, default_prim=False)
    assert twinstage.load_product_history(usda_path=root) == []


def reference_history(lines):
    """The records as the host's own str, float() and fromisoformat make them, in wall-clock order."""
    records = []
    for line in lines:
        first, *fields = line.split("|")
        record = {"raw": line, "timestamp": first}
        for field in fields:
            if "=" not in field:
                continue
            key, text = field.split("=", 1)
            try:
                record[key.lower()] = float(text)
            except ValueError:
                record[key.lower()] = text
            if key.lower() == "domain":
                record["type"] = "simulated:" + text
        if "domain" not in record:
            record["domain"] = str(record.get("type", "")).replace("simulated:", "")
        records.append(record)

    def stamp(r):
        return written_wall_clock(r["timestamp"]) if isinstance(r["timestamp"], str) else datetime.min

    return sorted(records, key=stamp)


def test_lines_sharing_places_parse_as_the_host_parses_each(tmp_path):
    # Neighbouring lines hold the same, or different, keys and values at the same places.
    lines = [
        "2026-01-03T00:00:00+00:00|domain=aero|tz=UTC|cd=0.3|solver=demo",
        "2026-01-02T00:00:00+00:00|domain=aero|tz=UTC|cd=0.3|solver=demo",
        "2026-01-01T00:00:00+00:00|domain=dyn|tz=UTC|CD=0.3|solver=0.3",
        "20260104T000000|Domain=aero|tz=UTC|cl=0.3|solver=demo",
        "2026-01-05T00:00:00+00:00|type=simulated:aero|tz=0.3|cd=demo",
        "2026-01-06T00:00:00+00:00|domain=1|note|cd=0.3|timestamp=2026-01-01T12:00:00",
        "2026-01-07T00:00:00+00:00|domain=aero|tz=Europe/Zürich|cd=0.3|timestamp=7",
        "2026-01-08T00:00:00+00:00|domain=aero|tz=Europe/Zürich|cd=0.30|solver=",
        "2026-01-08T00:00:00+00:00|domain=aero|tz=Europe/Zürich|cd=0.30|solver=",
    ]
    records = history_of(tmp_path, prototype=lines)
    expected = reference_history(lines)
    assert records == expected
    for got, want in zip(records, expected, strict=True):
        assert list(got) == list(want)
        assert [type(v) for v in got.values()] == [type(v) for v in want.values()]
