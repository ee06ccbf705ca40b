"""The git commit of a release: the real git program in a temporary
repository, and none outside one, without git, or when git fails or hangs."""

from __future__ import annotations

import os
import shutil
import subprocess

import pytest
from pxr import Usd

from nodrix_platform.core import releases
from release_twins import product, workspace  # noqa: F401

GIT = shutil.which("git")
needs_git = pytest.mark.skipif(GIT is None, reason="no git program on this machine")


@pytest.fixture
def repository(tmp_path, monkeypatch):
    """A repository with one commit, and PATH holding only the real git."""
    repo = tmp_path / "repo"
    repo.mkdir()
    env = {
        "GIT_CONFIG_GLOBAL": os.devnull,
        "GIT_CONFIG_NOSYSTEM": "1",
        "GIT_AUTHOR_NAME": "t",
        "GIT_AUTHOR_EMAIL": "t@example.invalid",
        "GIT_COMMITTER_NAME": "t",
        "GIT_COMMITTER_EMAIL": "t@example.invalid",
        "GIT_CEILING_DIRECTORIES": str(tmp_path),
    }
    for name, value in env.items():
        monkeypatch.setenv(name, value)

    def git(*args):
        return subprocess.run([GIT, *args], cwd=repo, check=True, capture_output=True, text=True).stdout

    git("init", "-q")
    (repo / "file.txt").write_text("x")
    git("add", "file.txt")
    git("commit", "-q", "-m", "first")
    bin_dir = tmp_path / "git-only"
    bin_dir.mkdir()
    (bin_dir / "git").symlink_to(GIT)
    monkeypatch.setenv("PATH", str(bin_dir))
    return repo, git("rev-parse", "--short", "HEAD").strip()


@needs_git
def test_commit_of_the_repository_holding_the_directory(repository, tmp_path, monkeypatch):
    repo, commit = repository
    (repo / "deep").mkdir()
    assert releases._read_git_commit(repo / "deep") == commit
    assert releases._read_git_commit(str(repo)) == commit

    outside = tmp_path / "outside"
    outside.mkdir()
    assert releases._read_git_commit(outside) is None
    assert releases._read_git_commit(tmp_path / "missing") is None

    # No directory: the workspace root, looked up at the call.
    monkeypatch.setattr(releases, "workspace_root", lambda: repo)
    assert releases._read_git_commit() == commit
    monkeypatch.setattr(releases, "workspace_root", lambda: outside)
    assert releases._read_git_commit() is None


@needs_git
def test_freeze_records_the_product_repository_not_the_workspace(repository, tmp_path, monkeypatch):
    repo, commit = repository
    monkeypatch.setattr(releases, "workspace_root", lambda: tmp_path / "elsewhere")
    root = product(repo)
    result = releases.freeze_release(root, "1")
    assert result["git_commit"] == commit
    assert releases.read_release(root, "1")["metadata"]["git_commit"] == commit


def test_no_git_program_leaves_the_commit_out(workspace):
    root = product(workspace)
    result = releases.freeze_release(root, "1")
    assert result["status"] == "frozen"
    assert result["git_commit"] is None
    assert releases.list_releases(root)[0]["git_commit"] is None
    stage = Usd.Stage.Open(result["path"])
    assert not stage.GetDefaultPrim().GetAttribute("nodrix:release:git_commit")


@pytest.mark.parametrize(
    "stdout, code, hang, expected",
    [
        ("abc1234\n", 0, False, "abc1234"),
        ("  \u00e9f00d \n", 0, False, "\u00e9f00d"),
        (b"ab\xffcd\n", 0, False, "ab\ufffdcd"),
        ("\n", 0, False, None),
        ("fatal: not a git repository\n", 128, False, None),
        ("", 0, True, None),
    ],
)
def test_git_output(fake_tools, tmp_path, stdout, code, hang, expected):
    fake_tools.add("git", stdout=stdout, code=code, hang=hang)
    assert releases._read_git_commit(tmp_path) == expected
    assert fake_tools.calls("git") == ["rev-parse --short HEAD"]
    assert fake_tools.timeouts == [3]


def test_failing_workspace_lookup_gives_none(fake_tools, monkeypatch):
    fake_tools.add("git", stdout="abc1234\n")

    def broken():
        raise RuntimeError("no workspace")

    monkeypatch.setattr(releases, "workspace_root", broken)
    assert releases._read_git_commit() is None
    assert fake_tools.calls("git") == []
