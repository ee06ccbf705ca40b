"""The minimal host's provenance builder, as the save step relies on it."""

from __future__ import annotations

import hashlib
from datetime import datetime

from nodrix_platform.core import provenance, runledger


def test_a_record_fingerprints_the_case_text_and_dates_itself():
    case = '{"cd": 0.3, "name": "caf\\u00e9"}'
    record = provenance.build_provenance_record(
        image="img:1", case_yaml=case, solver_version="2", solver_cert="builtin"
    )
    assert list(record) == [
        "fingerprint",
        "solver_image",
        "geometry",
        "mesh_cache",
        "solver_version",
        "solver_cert",
        "timestamp",
        "timestamp_local",
        "timestamp_zone",
        "attribution_submitter",
        "attribution_job",
    ]
    assert record["fingerprint"] == "sha256:" + hashlib.sha256(case.encode()).hexdigest()
    assert (record["solver_image"], record["solver_version"], record["solver_cert"]) == ("img:1", "2", "builtin")
    made = datetime.fromisoformat(record["timestamp"])
    assert made.utcoffset().total_seconds() == 0
    assert record["timestamp_local"] == runledger.local_iso(made)
    assert record["timestamp_zone"] == runledger.local_zone_name(made)


def test_canonical_json_does_not_depend_on_key_order():
    a = provenance._canonical_json({"b": {"y": 1, "x": [1, "é"]}, "a": None})
    b = provenance._canonical_json({"a": None, "b": {"x": [1, "é"], "y": 1}})
    assert a == b == '{"a":null,"b":{"x":[1,"\\u00e9"],"y":1}}'
