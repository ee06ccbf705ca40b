"""Which build of an image the host pulls and runs."""

from __future__ import annotations

import platform

import pytest

from imagewell_fakes import HANG, MISSING, FakeDocker, json_reply, reply
from mutating import ClearsOnStr, clearing
from nodrix_platform.core import imagewell


@pytest.fixture
def docker(tmp_path, monkeypatch):
    return FakeDocker(tmp_path / "bin", monkeypatch)


@pytest.fixture
def machine(monkeypatch):
    def set_machine(name: str) -> None:
        monkeypatch.setattr(platform, "machine", lambda: name)

    return set_machine


def manifest_list(*platforms) -> dict:
    return {
        "schemaVersion": 2,
        "manifests": [{"digest": f"sha256:{i}", "platform": p} for i, p in enumerate(platforms)],
    }


def linux(arch: str, **more) -> dict:
    return {"os": "linux", "architecture": arch, **more}


@pytest.mark.parametrize(
    "name, arch",
    [
        ("x86_64", "amd64"),
        ("AMD64", "amd64"),
        ("aarch64", "arm64"),
        ("ARM64", "arm64"),
        ("riscv64", "riscv64"),
        ("", ""),
    ],
)
def test_host_machine_arch(machine, name, arch):
    machine(name)
    assert imagewell.host_machine_arch() == arch


def test_local_image_arch_reads_inspect_output(docker):
    docker.on("image", reply("AMD64\n"))
    assert imagewell.local_image_arch("nodrix/solver:1") == "amd64"
    assert docker.calls("image")[0]["argv"] == ["image", "inspect", "nodrix/solver:1", "--format", "{{.Architecture}}"]
    assert docker.timeouts == [10]


@pytest.mark.parametrize("scripted", [reply("", "Error: No such image\n", code=1), reply("  \n"), MISSING, HANG])
def test_local_image_arch_unknown(docker, scripted):
    docker.answer("image", scripted)
    assert imagewell.local_image_arch("nodrix/solver:1") is None


@pytest.mark.parametrize(
    "host, local, flags",
    [
        ("x86_64", "amd64\n", []),
        ("aarch64", "amd64\n", ["--platform", "linux/amd64"]),
        ("aarch64", "", []),
        ("aarch64", MISSING, []),
    ],
)
def test_platform_flags_for_local_image(docker, machine, host, local, flags):
    machine(host)
    docker.answer("image", local if local == MISSING else reply(local))
    assert imagewell.platform_flags_for_local_image("nodrix/solver:1") == flags


@pytest.mark.parametrize(
    "printed, archs",
    [
        (
            manifest_list(linux("amd64"), linux("arm64", variant="v8"), {"os": "windows", "architecture": "amd64"}),
            {"amd64", "arm64"},
        ),
        (
            manifest_list(
                {"os": "Linux", "architecture": "s390x"}, {"os": "unknown", "architecture": "unknown"}, linux("ARM64")
            ),
            {"arm64"},
        ),
        ({"manifests": [{"digest": "sha256:1"}, "text", {"platform": "linux/amd64"}, {"platform": linux("")}]}, set()),
        ({"Descriptor": {"platform": linux("arm64")}, "SchemaV2Manifest": {}}, {"arm64"}),
        (
            [{"Descriptor": {"platform": linux("arm64")}}, {"Descriptor": {"platform": linux("amd64")}}],
            {"amd64", "arm64"},
        ),
        ({"platform": linux("riscv64"), "Descriptor": {"platform": linux("arm64")}}, {"riscv64"}),
        ({"schemaVersion": 2, "config": {"digest": "sha256:c"}, "layers": [{"digest": "sha256:l"}]}, set()),
        ([1, None, {"Descriptor": {"platform": linux("amd64")}}], {"amd64"}),
    ],
)
def test_registry_linux_architectures(docker, printed, archs):
    docker.on("manifest", json_reply(printed))
    assert imagewell.registry_linux_architectures("nodrix/solver:1") == archs
    assert docker.calls("manifest")[0]["argv"] == ["manifest", "inspect", "nodrix/solver:1"]
    assert docker.timeouts == [30]


@pytest.mark.parametrize(
    "scripted",
    [
        reply("", "no such manifest\n", code=1),
        reply("not json"),
        reply(""),
        reply("[" * 100_000 + "]" * 100_000),
        MISSING,
        HANG,
    ],
)
def test_registry_unreadable_is_unknown(docker, scripted):
    docker.answer("manifest", scripted)
    assert imagewell.registry_linux_architectures("nodrix/solver:1") == set()
    assert imagewell.resolve_pull("nodrix/solver:1") == ([], None)


@pytest.mark.parametrize("printed", [{"platform": "linux/amd64"}, {"Descriptor": None}, {"Descriptor": ["linux"]}])
def test_malformed_platforms_reach_the_caller(docker, printed):
    docker.on("manifest", json_reply(printed))
    with pytest.raises(AttributeError):
        imagewell.registry_linux_architectures("nodrix/solver:1")


@pytest.mark.parametrize(
    "shipped, reason",
    [
        (["arm64", "amd64"], None),
        (
            ["amd64"],
            (
                "nodrix/solver:1 has no arm64 build. The registry ships: amd64. Nodrix does not run a foreign "
                "architecture, so the pull is refused."
            ),
        ),
        (
            ["s390x", "amd64"],
            (
                "nodrix/solver:1 has no arm64 build. The registry ships: amd64, s390x. Nodrix does not "
                "run a foreign architecture, so the pull is refused."
            ),
        ),
        (
            ["x\udc80", "\U0001f600", "amd64"],
            (
                "nodrix/solver:1 has no arm64 build. The registry ships: amd64, x\udc80, "
                "\U0001f600. Nodrix does not run a foreign architecture, so the pull is "
                "refused."
            ),
        ),
    ],
)
def test_resolve_pull(docker, machine, shipped, reason):
    machine("aarch64")
    docker.on("manifest", json_reply(manifest_list(*(linux(a) for a in shipped))))
    flags, refusal = imagewell.resolve_pull("nodrix/solver:1")
    assert flags == []
    assert refusal == reason


def test_resolve_pull_reads_an_answer_that_its_names_change(monkeypatch, machine):
    machine("aarch64")
    shipped = {ClearsOnStr("s390x"), ClearsOnStr("ppc64le")}
    clearing(shipped, *shipped)
    monkeypatch.setattr(imagewell, "registry_linux_architectures", lambda _image: shipped)
    flags, refusal = imagewell.resolve_pull("nodrix/solver:1")
    assert flags == []
    assert "The registry ships: ppc64le, s390x." in refusal


@pytest.mark.parametrize(
    "shipped, reason",
    [
        (("amd64", "arm64"), None),
        (
            ("s390x", "amd64"),
            (
                "nodrix/solver:1 has no arm64 build. The registry ships: amd64, s390x. Nodrix does not "
                "run a foreign architecture, so the pull is refused."
            ),
        ),
        # Nothing shipped is an unknown answer, as an empty set is.
        ((), None),
    ],
)
def test_resolve_pull_reads_an_answer_given_once_for_both_the_check_and_the_refusal(
    monkeypatch, machine, shipped, reason
):
    machine("aarch64")
    monkeypatch.setattr(imagewell, "registry_linux_architectures", lambda _image: (name for name in shipped))
    flags, refusal = imagewell.resolve_pull("nodrix/solver:1")
    assert flags == []
    assert refusal == reason


@pytest.mark.parametrize(
    "image",
    ["", "-v", "--output=/tmp/x", "nodrix/solver:1 --verbose", "solver\n", "a\x00b", "solver\u2003x", "tab\there"],
)
def test_invalid_references_never_reach_docker(docker, image):
    docker.on("image", reply("amd64\n"))
    docker.on("manifest", json_reply(manifest_list(linux("s390x"))))
    docker.on("run", reply("content"))
    assert imagewell.local_image_arch(image) is None
    assert imagewell.platform_flags_for_local_image(image) == []
    assert imagewell.registry_linux_architectures(image) == set()
    assert imagewell.resolve_pull(image) == ([], None)
    assert imagewell.image_layer_plan(image) is None
    assert imagewell.docker_cat(image, "/solver.yaml") is None
    refused = imagewell.run_manifest_inspect(image, verbose=True)
    assert refused.returncode == 1
    assert refused.stderr.startswith("invalid image reference: ")
    assert docker.calls() == []


def test_arguments_are_checked():
    for call in (
        lambda: imagewell.local_image_arch(1),
        lambda: imagewell.resolve_pull(b"x"),
        lambda: imagewell.registry_linux_architectures(None),
    ):
        with pytest.raises(TypeError, match=r"Argument 'image' has incorrect type \(expected str"):
            call()
