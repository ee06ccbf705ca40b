"""The layer plan of an image's native build, from the verbose manifest."""

from __future__ import annotations

import platform

import pytest

from imagewell_fakes import HANG, MISSING, FakeDocker, json_reply, reply
from nodrix_platform.core import imagewell

D1, D2, D3 = ("sha256:" + c * 64 for c in "abc")


@pytest.fixture
def docker(tmp_path, monkeypatch):
    monkeypatch.setattr(platform, "machine", lambda: "aarch64")
    return FakeDocker(tmp_path / "bin", monkeypatch)


def build(os_name: str, arch: str, *layers, under: str = "Descriptor") -> dict:
    entry = {"Ref": f"docker.io/nodrix/solver@{arch}", "OCIManifest": {"layers": list(layers)}}
    entry[under] = (
        {"platform": {"os": os_name, "architecture": arch}}
        if under == "Descriptor"
        else {"os": os_name, "architecture": arch}
    )
    return entry


def layer(digest, size) -> dict:
    return {"mediaType": "application/vnd.oci.image.layer.v1.tar+gzip", "digest": digest, "size": size}


AMD = build("linux", "amd64", layer(D1, 100))
ARM = build("linux", "arm64", layer(D1, 100), layer(D2, 200), layer(D3, 300))


@pytest.mark.parametrize(
    "printed, arch, plan",
    [
        ([AMD, ARM], None, (3, 600, frozenset({"a" * 12, "b" * 12, "c" * 12}))),
        ([AMD, ARM], "amd64", (1, 100, frozenset({"a" * 12}))),
        ([AMD, ARM], "AMD64", (1, 100, frozenset({"a" * 12}))),
        ([AMD, ARM], "", (3, 600, frozenset({"a" * 12, "b" * 12, "c" * 12}))),
        (AMD, None, (1, 100, frozenset({"a" * 12}))),
        ([build("windows", "arm64", layer(D2, 5)), AMD], None, (1, 5, frozenset({"b" * 12}))),
        ([build("linux", "arm64", layer(D3, 7), under="platform")], None, (1, 7, frozenset({"c" * 12}))),
        ([build("linux", "s390x"), AMD], None, None),
        (
            [
                {
                    "Descriptor": {"platform": {"os": "linux", "architecture": "arm64"}},
                    "SchemaV2Manifest": {"layers": [layer(D1, 1)]},
                }
            ],
            None,
            None,
        ),
        (
            [build("linux", "arm64", layer(None, 10), layer(D1, None), "text", layer("nocolon", "12"), layer(D1, 2.9))],
            None,
            (4, 24, frozenset({"a" * 12, "nocolon"})),
        ),
        ([build("linux", "arm64", layer("sha256:short", 0))], None, (1, 0, frozenset({"short"}))),
        (
            [build("linux", "arm64", layer("sha256:\udc80" + "e" * 63, 1))],
            None,
            (1, 1, frozenset({"\udc80" + "e" * 11})),
        ),
        ([], None, None),
        (["text", AMD], None, None),
    ],
)
def test_plan(docker, printed, arch, plan):
    docker.on("manifest", json_reply(printed))
    assert imagewell.image_layer_plan("nodrix/solver:1", arch) == plan
    assert docker.calls("manifest")[0]["argv"] == ["manifest", "inspect", "--verbose", "nodrix/solver:1"]
    assert docker.timeouts == [30]


@pytest.mark.parametrize(
    "scripted",
    [
        reply("", "no such manifest\n", code=1),
        reply("{not json"),
        reply('{"a":' * 100_000 + "0" + "}" * 100_000),
        MISSING,
        HANG,
    ],
)
def test_no_plan_when_the_registry_cannot_be_read(docker, scripted):
    docker.answer("manifest", scripted)
    assert imagewell.image_layer_plan("nodrix/solver:1", arch="amd64") is None


@pytest.mark.parametrize(
    "printed, error",
    [
        ({"Descriptor": "linux/arm64", "OCIManifest": {"layers": [layer(D1, 1)]}}, AttributeError),
        (build("linux", "arm64", layer(D1, "12.5")), ValueError),
        ({**build("linux", "arm64"), "OCIManifest": ["layers"]}, AttributeError),
    ],
)
def test_malformed_manifests_reach_the_caller(docker, printed, error):
    docker.on("manifest", json_reply(printed))
    with pytest.raises(error):
        imagewell.image_layer_plan("nodrix/solver:1")


def test_arch_is_checked():
    with pytest.raises(TypeError, match="Argument 'arch' has incorrect type"):
        imagewell.image_layer_plan("nodrix/solver:1", 64)
