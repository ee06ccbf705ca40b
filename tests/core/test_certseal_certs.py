"""Solver certificates: signing, verification words, and the signing key file."""

import hashlib
import hmac
import json
import os
import secrets
import stat
import time

import pytest

from nodrix_platform.core import certseal, paths


@pytest.fixture
def key_path(nodrix_home):
    return nodrix_home / ".signing-secret"


@pytest.fixture
def clock(monkeypatch):
    def set_time(seconds):
        monkeypatch.setattr(time, "time", lambda: seconds)

    set_time(1767225600.75)
    return set_time


def entry(cert, alias="aero-cfd", **fields):
    return {"alias": alias, "image": "registry.example/aero:1", "tier": "community", "cert": cert, **fields}


def mode(path):
    return stat.S_IMODE(path.stat().st_mode)


def test_key_path_is_fixed_from_the_home_at_load(monkeypatch):
    monkeypatch.undo()  # the values the module fixed when it loaded, not the test's home
    assert certseal._SIGNING_SECRET_PATH == paths.NODRIX_HOME / ".signing-secret"
    assert certseal._SIGNING_SECRET_LENGTH == 32


@pytest.mark.usefixtures("clock")
def test_signing_gives_the_canonical_payload_and_its_hmac(key_path):
    cert = certseal.sign_solver_cert("aero-cfd", "registry.example/aero:1", "sha256:ab", scope=None)
    assert list(cert) == ["payload", "signature", "scheme"]
    assert cert["payload"] == (
        '{"alias":"aero-cfd","image":"registry.example/aero:1","image_digest":"sha256:ab",'
        '"registered_at":1767225600,"scope":{}}'
    )
    assert cert["signature"] == hmac.new(key_path.read_bytes(), cert["payload"].encode(), hashlib.sha256).hexdigest()
    assert cert["scheme"] == "hmac-sha256"


@pytest.mark.usefixtures("clock", "key_path")
def test_payload_is_sorted_compact_ascii():
    scope = {"products": ["zephyr", "ß"], "limits": {"z": 1.5e-07, "a": [True, None, 10]}, "note": "tab\there\n😀\x7f"}
    cert = certseal.sign_solver_cert("a", "i", "d", scope)
    assert cert["payload"] == (
        '{"alias":"a","image":"i","image_digest":"d","registered_at":1767225600,'
        '"scope":{"limits":{"a":[true,null,10],"z":1.5e-07},"note":"tab\\there\\n\\ud83d\\ude00\\u007f",'
        '"products":["zephyr","\\u00df"]}}'
    )
    assert json.loads(cert["payload"])["scope"] == scope


@pytest.mark.usefixtures("clock", "key_path")
def test_empty_scope_is_an_empty_object():
    assert certseal.sign_solver_cert("a", "i", "d", {})["payload"].endswith('"scope":{}}')


@pytest.mark.usefixtures("key_path")
def test_each_signing_is_its_own_and_both_verify(clock):
    first = certseal.sign_solver_cert("aero-cfd", "img", "sha256:ab")
    clock(1767225601.0)
    second = certseal.sign_solver_cert("aero-cfd", "img", "sha256:ab")
    assert first["payload"] != second["payload"]
    assert first["signature"] != second["signature"]
    assert [certseal.verify_solver_cert(entry(c)) for c in (first, second)] == ["verified", "verified"]


@pytest.fixture
def signed(key_path, clock):  # noqa: ARG001 - requested for its setup
    return certseal.sign_solver_cert("aero-cfd", "registry.example/aero:1", "sha256:ab", {"products": ["zephyr"]})


@pytest.mark.parametrize(
    "make, word",
    [
        (lambda c: entry(c, tier="builtin"), "builtin"),
        (lambda _c: entry(None, tier="builtin"), "builtin"),
        (lambda _c: {"alias": "aero-cfd"}, "missing"),
        (lambda _c: entry(None), "missing"),
        (lambda _c: entry({}), "missing"),
        (lambda c: entry(c["payload"]), "missing"),
        (lambda c: entry([c]), "missing"),
        (lambda c: entry({**c, "scheme": "hmac-sha512"}), "unverified"),
        (lambda c: entry({k: v for k, v in c.items() if k != "scheme"}), "unverified"),
        (lambda c: entry({**c, "signature": ""}), "unverified"),
        (lambda c: entry({**c, "payload": ""}), "unverified"),
        (lambda c: entry({**c, "payload": c["payload"].replace("zephyr", "zephyx")}), "unverified"),
        (lambda c: entry({**c, "signature": c["signature"][::-1]}), "unverified"),
        (lambda c: entry({**c, "payload": [c["payload"]]}), "unverified"),
        (lambda c: entry(c, alias="other"), "unverified"),
        (lambda c: {"cert": c}, "unverified"),
        (lambda c: entry(c, image="registry.example/aero:2", scope={}), "verified"),
        (lambda c: entry(c), "verified"),
    ],
)
def test_verification_words(signed, make, word):
    assert certseal.verify_solver_cert(make(signed)) == word


@pytest.mark.usefixtures("key_path")
def test_a_signed_payload_that_is_no_json_is_unverified():
    key = certseal._load_or_create_secret()
    signature = hmac.new(key, b"not json", hashlib.sha256).hexdigest()
    cert = {"payload": "not json", "signature": signature, "scheme": "hmac-sha256"}
    assert certseal.verify_solver_cert(record=entry(cert)) == "unverified"


@pytest.mark.parametrize("signature", ["é" * 64, 12345])
def test_signature_that_cannot_be_compared_raises(signed, signature):
    with pytest.raises(TypeError):
        certseal.verify_solver_cert(entry({**signed, "signature": signature}))


def test_a_lost_key_is_replaced_and_old_certificates_fail(key_path, signed):
    old_key = key_path.read_bytes()
    key_path.unlink()
    assert certseal.verify_solver_cert(entry(signed)) == "unverified"
    assert len(key_path.read_bytes()) == 32
    assert key_path.read_bytes() != old_key


def test_new_key_is_private_from_the_first_byte(key_path, monkeypatch):
    modes = []
    real_write = os.write

    def write(fd, data):
        modes.append(stat.S_IMODE(os.fstat(fd).st_mode))
        return real_write(fd, data)

    monkeypatch.setattr(os, "write", write)
    key = certseal._load_or_create_secret()
    assert len(key) == 32
    assert key_path.read_bytes() == key
    assert modes
    assert set(modes) == {0o600}
    assert mode(key_path) == 0o600
    assert mode(key_path.parent) == 0o700
    assert sorted(p.name for p in key_path.parent.iterdir()) == [".signing-secret"]
    assert certseal._load_or_create_secret() == key


def test_readable_key_is_tightened_and_kept(key_path, signed):
    key = key_path.read_bytes()
    key_path.chmod(0o644)
    assert certseal.verify_solver_cert(entry(signed)) == "verified"
    assert mode(key_path) == 0o600
    assert key_path.read_bytes() == key


def test_key_of_another_length_is_used_unchanged(key_path):
    key_path.parent.mkdir()
    key_path.write_bytes(b"k" * 40)
    cert = certseal.sign_solver_cert("a", "i", "d")
    assert cert["signature"] == hmac.new(b"k" * 40, cert["payload"].encode(), hashlib.sha256).hexdigest()


@pytest.mark.parametrize("content", [b"", b"short-key-" + b"x" * 21])
def test_short_key_is_refused_and_left_alone(key_path, content):
    key_path.parent.mkdir()
    key_path.write_bytes(content)
    with pytest.raises(RuntimeError, match=rf"holds {len(content)} bytes, fewer than the 32") as refused:
        certseal.sign_solver_cert("a", "i", "d")
    assert "short-key" not in str(refused.value)
    assert (
        certseal.verify_solver_cert(entry({"payload": "{}", "signature": "00", "scheme": "hmac-sha256"}))
        == "unverified"
    )
    assert key_path.read_bytes() == content


def test_a_failed_read_of_the_key_is_the_error_even_when_its_close_fails(key_path, monkeypatch):
    key_path.parent.mkdir()
    key_path.write_bytes(b"k" * 32)
    closed = []
    real_close = os.close

    def read(_descriptor, _size):
        raise OSError("the key could not be read")

    def close(fd):
        real_close(fd)
        closed.append(fd)
        raise OSError("the close failed too")

    monkeypatch.setattr(os, "read", read)
    monkeypatch.setattr(os, "close", close)
    with pytest.raises(OSError, match="the key could not be read"):
        certseal._load_or_create_secret()
    assert len(closed) == 1


def test_links_beside_the_key_are_never_followed(key_path, tmp_path):
    key_path.parent.mkdir()
    victim = tmp_path / "victim"
    victim.write_bytes(b"untouched")
    (key_path.parent / ".signing-secret.tmp").symlink_to(victim)
    key = certseal._load_or_create_secret()
    assert victim.read_bytes() == b"untouched"
    assert key_path.read_bytes() == key
    assert not key_path.is_symlink()
    assert sorted(p.name for p in key_path.parent.iterdir()) == [".signing-secret", ".signing-secret.tmp"]


def test_a_key_made_meanwhile_elsewhere_is_never_replaced(key_path, monkeypatch):
    theirs = b"t" * 32
    real_token_bytes = secrets.token_bytes

    def racing(length):
        key_path.parent.mkdir(exist_ok=True)
        key_path.write_bytes(theirs)
        return real_token_bytes(length)

    monkeypatch.setattr(secrets, "token_bytes", racing)
    assert certseal._load_or_create_secret() == theirs
    assert key_path.read_bytes() == theirs
    assert sorted(p.name for p in key_path.parent.iterdir()) == [".signing-secret"]


def test_dangling_link_at_the_key_path_gives_way(key_path, tmp_path):
    key_path.parent.mkdir()
    key_path.symlink_to(tmp_path / "nowhere")
    key = certseal._load_or_create_secret()
    assert not key_path.is_symlink()
    assert key_path.read_bytes() == key
    assert not (tmp_path / "nowhere").exists()


def test_unusable_key_path(key_path):
    key_path.mkdir(parents=True)
    with pytest.raises(IsADirectoryError):
        certseal.sign_solver_cert("a", "i", "d")
    assert (
        certseal.verify_solver_cert(entry({"payload": "{}", "signature": "00", "scheme": "hmac-sha256"}))
        == "unverified"
    )


def test_unrepresentable_scope_passes_before_any_key_is_made(key_path):
    with pytest.raises(ValueError, match=r"^Out of range float values are not JSON compliant"):
        certseal.sign_solver_cert("a", "i", "d", {"limit": float("nan")})
    with pytest.raises(TypeError):
        certseal.sign_solver_cert("a", "i", "d", {"when": object()})
    assert not key_path.parent.exists()


class Mapping(dict):
    pass


class Text(str):
    pass


@pytest.mark.parametrize(
    "call, name, got",
    [
        (lambda: certseal.sign_solver_cert(1, "i", "d"), "alias", "int"),
        (lambda: certseal.sign_solver_cert("a", Text("i"), "d"), "image", "Text"),
        (lambda: certseal.sign_solver_cert("a", "i", None), "image_digest", "NoneType"),
        (lambda: certseal.sign_solver_cert("a", "i", "d", Mapping()), "scope", "Mapping"),
        (lambda: certseal.verify_solver_cert(Mapping(tier="builtin")), "record", "Mapping"),
        (lambda: certseal.verify_solver_cert(None), "record", "NoneType"),
    ],
)
def test_argument_types(key_path, call, name, got):
    with pytest.raises(TypeError, match=rf"^Argument '{name}' has incorrect type \(expected \w+, got {got}\)$"):
        call()
    assert not key_path.parent.exists()


KEY_RACER = """
import json, sys, time
from pathlib import Path
from nodrix_platform.core import certseal
start, homes = float(sys.argv[1]), sys.argv[2:]
outcomes = []
for round_no, home in enumerate(homes):
    certseal._SIGNING_SECRET_PATH = Path(home) / ".signing-secret"
    while time.time() < start + 0.2 * round_no:
        pass
    try:
        cert = certseal.sign_solver_cert("aero", "img", "sha256:x")
        outcomes.append({"cert": cert, "word": certseal.verify_solver_cert({"alias": "aero", "cert": cert})})
    except Exception as error:
        outcomes.append({"error": repr(error)})
print(json.dumps(outcomes))
"""


def test_processes_making_the_key_together_share_one(tmp_path):
    import subprocess
    import sys

    homes = [tmp_path / f"home{i}" for i in range(5)]
    script = tmp_path / "racer.py"
    script.write_text(KEY_RACER)
    start = time.time() + 3.0
    racers = [
        subprocess.Popen([sys.executable, str(script), str(start), *map(str, homes)], stdout=subprocess.PIPE, text=True)
        for _ in range(10)
    ]
    outcomes = [json.loads(racer.communicate(timeout=60)[0]) for racer in racers]
    for round_no, home in enumerate(homes):
        key = (home / ".signing-secret").read_bytes()
        assert len(key) == 32
        assert [p.name for p in home.iterdir()] == [".signing-secret"]
        for outcome in (each[round_no] for each in outcomes):
            assert outcome.get("word") == "verified", outcome
            cert = outcome["cert"]
            assert cert["signature"] == hmac.new(key, cert["payload"].encode(), hashlib.sha256).hexdigest()
