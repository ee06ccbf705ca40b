"""verify_solver_cert of a signed registry entry, the key read afresh each time.

Prints our time beside the bare cost of the same work in plain Python (read the
key file, HMAC the stored payload, compare in constant time, parse the payload,
compare the alias) and the ratio.
"""

from __future__ import annotations

import hashlib
import hmac
import json
import tempfile
from pathlib import Path

from _timing import medians
from nodrix_platform.core import certseal

CALLS = 2000
REPEATS = 15


def bare(record: dict, key_path: Path) -> str:
    cert = record["cert"]
    expected = hmac.new(key_path.read_bytes(), cert["payload"].encode("utf-8"), hashlib.sha256).hexdigest()
    if not hmac.compare_digest(cert["signature"], expected):
        return "unverified"
    return "verified" if json.loads(cert["payload"]).get("alias") == record.get("alias") else "unverified"


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        key_path = Path(tmp) / "home" / ".signing-secret"
        certseal._SIGNING_SECRET_PATH = key_path
        scope = {"products": [f"product-{i}" for i in range(20)]}
        cert = certseal.sign_solver_cert("aero-cfd", "registry.example/aero:1", "sha256:" + "ab" * 32, scope)
        record = {"alias": "aero-cfd", "tier": "community", "cert": cert}
        assert certseal.verify_solver_cert(record) == bare(record, key_path) == "verified"
        times = medians(
            {"bare": lambda: bare(record, key_path), "ours": lambda: certseal.verify_solver_cert(record)},
            REPEATS,
            calls=CALLS,
        )
        t_bare, t_ours = times["bare"], times["ours"]
    print(f"verify_solver_cert, {CALLS} calls (median of {REPEATS})")
    print(f"  bare Python        : {t_bare * 1e3:8.2f} ms")
    print(f"  verify_solver_cert : {t_ours * 1e3:8.2f} ms")
    print(f"  ratio              : {t_ours / t_bare:8.2f}x")


if __name__ == "__main__":
    main()
