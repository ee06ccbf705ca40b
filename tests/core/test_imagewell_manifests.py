"""The registry manifest query, its anonymous retry, and the credential texts."""

from __future__ import annotations

import json
import os
import stat
import tempfile
from pathlib import Path

import pytest

from imagewell_fakes import FakeDocker, reply
from nodrix_platform.core import imagewell

REFUSED = reply("", "Error response from daemon: Unauthorized: authentication required\n", code=1)
INDEX = '{"manifests": []}\n'


@pytest.fixture
def docker(tmp_path, monkeypatch):
    return FakeDocker(tmp_path / "bin", monkeypatch)


@pytest.fixture(autouse=True)
def fresh_anonymous_config(tmp_path, monkeypatch):
    """No anonymous directory made yet; new ones go under this test's own temporary location."""
    monkeypatch.setattr(imagewell, "_ANON_CONFIG_DIR", None)
    location = tmp_path / "tmp"
    location.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(location))
    return location


def test_success_is_returned_at_once(docker, fresh_anonymous_config):
    docker.on("manifest", reply("denied? no: " + INDEX))
    done = imagewell.run_manifest_inspect("nodrix/solver:1", verbose=True, timeout=7)
    assert (done.returncode, done.stdout) == (0, "denied? no: " + INDEX)
    assert done.args == ["docker", "manifest", "inspect", "--verbose", "nodrix/solver:1"]
    assert docker.timeouts == [7]
    assert len(docker.calls()) == 1
    assert imagewell._ANON_CONFIG_DIR is None
    assert list(fresh_anonymous_config.iterdir()) == []


@pytest.mark.parametrize(
    "refusal",
    [
        REFUSED,
        reply("Error: DENIED: requested access to the resource is denied\n", code=1),
        reply("", "errors: INSUFFICIENT_SCOPE\n", code=1),
    ],
)
def test_refused_credentials_are_retried_anonymously(docker, monkeypatch, refusal):
    monkeypatch.setenv("DOCKER_CONFIG", "/home/someone/.docker")
    docker.on("manifest", refusal)
    docker.on("manifest", reply(INDEX), anonymous=True)
    done = imagewell.run_manifest_inspect("nodrix/solver:1")
    assert (done.returncode, done.stdout) == (0, INDEX)
    first, retry = docker.calls("manifest")
    anonymous = imagewell._ANON_CONFIG_DIR
    assert first["docker_config"] == "/home/someone/.docker"
    assert retry["docker_config"] == anonymous
    assert os.environ["DOCKER_CONFIG"] == "/home/someone/.docker"


def test_a_failure_without_a_refusal_is_not_retried(docker):
    docker.on("manifest", reply("", "no such manifest: docker.io/nodrix/solver:1\n", code=1))
    done = imagewell.run_manifest_inspect("nodrix/solver:1")
    assert done.returncode == 1
    assert len(docker.calls()) == 1


@pytest.mark.parametrize("retry", [reply("", "unauthorized: private\n", code=1), "hang"])
def test_a_failed_retry_gives_the_first_failure(docker, retry):
    docker.on("manifest", REFUSED)
    if retry == "hang":
        docker.cap = 1.0
        docker.on("manifest", reply(steps=[("sleep", 10)]), anonymous=True)
    else:
        docker.on("manifest", retry, anonymous=True)
    done = imagewell.run_manifest_inspect("nodrix/solver:1")
    assert done.returncode == 1
    assert "authentication required" in done.stderr
    assert len(docker.calls()) == 2


def test_first_run_errors_reach_the_caller(docker):
    import subprocess

    docker.cap = 0.5
    docker.on("manifest", reply(steps=[("sleep", 10)]))
    with pytest.raises(subprocess.TimeoutExpired):
        imagewell.run_manifest_inspect("nodrix/solver:1")
    docker.remove()
    with pytest.raises(FileNotFoundError):
        imagewell.run_manifest_inspect("nodrix/solver:1")


def test_one_private_directory_serves_every_retry(docker, fresh_anonymous_config):
    docker.on("manifest", REFUSED)
    imagewell.run_manifest_inspect("nodrix/solver:1")
    imagewell.run_manifest_inspect("nodrix/solver:2")
    configs = {call["docker_config"] for call in docker.calls() if call["docker_config"]}
    assert configs == {imagewell._ANON_CONFIG_DIR}
    directory = Path(imagewell._ANON_CONFIG_DIR)
    assert directory.parent == fresh_anonymous_config
    assert directory.name.startswith("nodrix-anon-docker-")
    assert stat.S_IMODE(directory.lstat().st_mode) == 0o700
    assert [entry.name for entry in directory.iterdir()] == ["config.json"]
    assert (directory / "config.json").read_bytes() == b"{}"


@pytest.mark.parametrize("tamper", ["mode", "symlink", "gone", "file"])
def test_a_directory_no_longer_private_is_replaced(tmp_path, tamper):
    first = imagewell._anonymous_docker_config()
    directory = Path(first)
    if tamper == "mode":
        directory.chmod(0o755)
    elif tamper == "gone":
        (directory / "config.json").unlink()
        directory.rmdir()
    else:
        elsewhere = tmp_path / "elsewhere"
        elsewhere.mkdir(mode=0o700)
        (directory / "config.json").unlink()
        directory.rmdir()
        if tamper == "symlink":
            directory.symlink_to(elsewhere)
        else:
            directory.touch()
    second = imagewell._anonymous_docker_config()
    assert second != first
    assert second == imagewell._ANON_CONFIG_DIR
    assert json.loads(Path(second, "config.json").read_text()) == {}


def test_no_temporary_location_means_no_retry_and_a_later_attempt(docker, fresh_anonymous_config, monkeypatch):
    monkeypatch.setattr(tempfile, "tempdir", str(fresh_anonymous_config / "missing"))
    docker.on("manifest", REFUSED)
    assert imagewell.run_manifest_inspect("nodrix/solver:1").returncode == 1
    assert len(docker.calls()) == 1
    assert imagewell._ANON_CONFIG_DIR is None
    monkeypatch.setattr(tempfile, "tempdir", str(fresh_anonymous_config))
    assert imagewell._anonymous_docker_config() == imagewell._ANON_CONFIG_DIR is not None


@pytest.mark.parametrize(
    "text, hinted",
    [
        ("error getting credentials - err: exit status 1", True),
        ("Error saving CREDENTIALS: keychain locked", True),
        ("docker-credential-desktop: credential helper not found", True),
        ("pull access denied for nodrix/solver, repository does not exist", False),
        ("", False),
        (None, False),
    ],
)
def test_credential_helper_hint(text, hinted):
    hint = imagewell.credential_helper_hint(text)
    if not hinted:
        assert hint is None
        return
    assert hint == (
        "Docker's credential helper failed, so the pull never ran. This is not an image problem.\n"
        "   Try: docker logout <registry>, or clear ~/.docker/config.json and restart Docker Desktop."
    )


@pytest.mark.parametrize(
    "text, cleaned",
    [
        ("\x1b[2A\x1b[2K\rabc: Downloading\x1b[2B", "\rabc: Downloading"),
        ("\x1b[?25lhidden\x1b[?25h", "hidden"),
        ("\x1b[1;32mgreen\x1b[0m and \x1b[m", "green and "),
        ("\x1b]0;title\x07kept", "\x1b]0;title\x07kept"),
        ("\x1b(Bcharset", "\x1b(Bcharset"),
        ("\x1b[12", "\x1b[12"),
        ("\x1b\x1b[Kx é", "\x1bx é"),
        ("a\ud800\x1b[2Kb", "a\ud800b"),
        ("\x1b[1m\udcff\U0001f600\ud83d", "\udcff\U0001f600\ud83d"),
    ],
)
def test_strip_ansi_matches_the_pattern(text, cleaned):
    assert imagewell._strip_ansi(text) == cleaned == imagewell._ANSI.sub("", text)


def test_marker_constants():
    assert imagewell._REJECTED_CREDENTIAL_MARKERS == (
        "denied",
        "unauthorized",
        "insufficient_scope",
        "authentication required",
    )
    assert imagewell._CREDENTIAL_ERROR_MARKERS == ("error getting credentials", "credential helper", "credentials")
