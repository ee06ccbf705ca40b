"""Reading one file out of an image."""

from __future__ import annotations

import platform

import pytest

from imagewell_fakes import HANG, MISSING, FakeDocker, reply
from nodrix_platform.core import imagewell


@pytest.fixture
def docker(tmp_path, monkeypatch):
    return FakeDocker(tmp_path / "bin", monkeypatch)


@pytest.mark.parametrize(
    "host, local, platform_flags",
    [("x86_64", "amd64\n", []), ("aarch64", "amd64\n", ["--platform", "linux/amd64"]), ("aarch64", "", [])],
)
def test_the_run_command(docker, monkeypatch, host, local, platform_flags):
    monkeypatch.setattr(platform, "machine", lambda: host)
    docker.on("image", reply(local))
    docker.on("run", reply("name: solver\n"))
    assert imagewell.docker_cat("nodrix/solver:1", "/opt/solver.yaml") == "name: solver\n"
    assert docker.calls("run")[0]["argv"] == [
        "run",
        "--rm",
        *platform_flags,
        "--entrypoint",
        "cat",
        "nodrix/solver:1",
        "/opt/solver.yaml",
    ]
    assert docker.timeouts == [10, 15]


@pytest.mark.parametrize(
    "content, text",
    [
        ("description: drag — lift\n".encode(), "description: drag — lift\n"),
        (b"bad \xff byte", "bad \ufffd byte"),
        (b"crlf\r\nkept\r\n  ", "crlf\r\nkept\r\n  "),
        (b"", ""),
    ],
)
def test_content_is_utf8_taken_whole(docker, content, text):
    docker.on("run", reply(content))
    assert imagewell.docker_cat("nodrix/solver:1", "/solver.yaml") == text


@pytest.mark.parametrize("scripted", [reply("", "cat: /nope: No such file or directory\n", code=1), MISSING, HANG])
def test_failures_are_none(docker, scripted):
    docker.answer("run", scripted)
    assert imagewell.docker_cat("nodrix/solver:1", "/nope", timeout=3) is None
