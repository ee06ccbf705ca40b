"""The image pull: decision, plan, one attempt on a terminal or a pipe, the
stall bound, and the anonymous retry."""

from __future__ import annotations

import _thread
import os
import platform
import threading
import time

import pytest

from imagewell_fakes import FakeDocker, json_reply, pull_transcript, reply
from nodrix_platform.core import imagewell

IMAGE = "nodrix/solver:1.0"
LAYERS = {"a1b2c3d4e5f6": 30_000_000, "0f9e8d7c6b5a": 2_500_000, "11aa22bb33cc": 120_000_000}
REFUSED = "Error response from daemon: Head https://registry/v2/nodrix/solver: unauthorized: authentication required"


@pytest.fixture
def docker(tmp_path, monkeypatch):
    """A fake docker, quick polls, an amd64 host, and no anonymous directory yet."""
    monkeypatch.setattr(imagewell, "_POLL_SECONDS", 0.05)
    monkeypatch.setattr(imagewell, "_KILL_GRACE_SECONDS", 2.0)
    monkeypatch.setattr(imagewell, "_ANON_CONFIG_DIR", None)
    monkeypatch.setattr(platform, "machine", lambda: "x86_64")
    fake = FakeDocker(tmp_path / "bin", monkeypatch)
    yield fake
    fake.stop_helpers()


@pytest.fixture(params=["terminal", "pipe"])
def mode(request, monkeypatch):
    if request.param == "pipe":
        monkeypatch.setattr(imagewell, "_HAVE_PTY", False)
    return request.param


def plan_manifest(layers: dict[str, int]) -> dict:
    return json_reply(
        {
            "Descriptor": {"platform": {"os": "linux", "architecture": "amd64"}},
            "OCIManifest": {"layers": [{"digest": "sha256:" + i + "0" * 52, "size": s} for i, s in layers.items()]},
        }
    )


def drawn(chunks, pause=0.002) -> dict:
    steps = []
    for chunk in chunks:
        steps += [("out", chunk), ("sleep", pause)]
    return reply(steps=steps)


class Recorder:
    """The callbacks, recording what they get, in order, and on which thread."""

    def __init__(self):
        self.events: list = []
        self.threads: set = set()

    def on_progress(self, percent):
        self.threads.add(threading.current_thread())
        self.events.append(("progress", percent))

    def on_layers(self, finished, planned):
        self.threads.add(threading.current_thread())
        self.events.append(("layers", finished, planned))

    def of(self, kind):
        return [e[1:] for e in self.events if e[0] == kind]


def test_a_drawn_pull_reports_byte_weighted_progress_on_the_reader_thread(docker, capsys):
    docker.on("manifest", json_reply({"manifests": [{"platform": {"os": "linux", "architecture": "amd64"}}]}))
    docker.on("manifest --verbose", plan_manifest(LAYERS))
    docker.on("pull", drawn(pull_transcript(LAYERS, image=IMAGE, config_id="c0ffee000000")))
    seen = Recorder()
    result = imagewell.pull_image(IMAGE, on_progress=seen.on_progress, on_layers=seen.on_layers)
    assert result == imagewell.PullResult(True)
    assert result.detail == ""
    percents = [p for (p,) in seen.of("progress")]
    assert percents == sorted(percents)
    assert percents[-1] == 100.0
    assert seen.of("layers")[-1] == (3, 3)
    assert threading.current_thread() not in seen.threads
    assert len(seen.threads) == 1
    (pull,) = docker.calls("pull")
    assert pull["argv"] == ["pull", IMAGE]
    assert pull["tty"] is True
    assert capsys.readouterr().out == ""
    assert threading.active_count() == 1


def test_echo_prints_each_cleaned_line_once_in_order(docker, capsys):
    chunks = [
        "1.0: Pulling from nodrix/solver\n",
        "\x1b[2A\x1b[2K\rabc: Downloading 1MB/4MB\r",
        "\x1b[2A\x1b[2K\rabc: Downloading 2MB/4MB\r\n",
        "\x1b[?25l\r\n",
        "  Status: done  \n",
        "no line end",
    ]
    docker.on("pull", drawn(chunks))
    assert imagewell.pull_image(IMAGE, echo="yes").ok
    assert capsys.readouterr().out == (
        "1.0: Pulling from nodrix/solver\nabc: Downloading 1MB/4MB\nabc: Downloading 2MB/4MB\nStatus: done\n"
    )


def test_pipe_mode_reads_lines(docker, monkeypatch, capsys):
    monkeypatch.setattr(imagewell, "_HAVE_PTY", False)
    docker.on(
        "pull", reply(steps=[("out", "first\r\n"), ("out", "\x1b[1mbold\x1b[0m\n\n"), ("out", "last, no end")], code=3)
    )
    result = imagewell.pull_image(IMAGE, echo=True)
    assert result == imagewell.PullResult(False, "first\nbold\nlast, no end")
    assert capsys.readouterr().out == "first\nbold\nlast, no end\n"
    assert docker.calls("pull")[0]["tty"] is False


@pytest.mark.parametrize(
    "printed, detail",
    [
        ([f"line {i}\n" for i in range(8)], "line 3\nline 4\nline 5\nline 6\nline 7"),
        ([], ""),
        (["x" * 100 + "\n"] * 4 + ["y" * 100 + "\n"], ("\n".join(["x" * 100] * 4 + ["y" * 100]))[-300:]),
        (["e" * 470 + " error getting credentials\n"], None),
    ],
)
@pytest.mark.usefixtures("mode")
def test_failure_text(docker, printed, detail):
    docker.on("pull", reply(steps=[("out", p) for p in printed], code=1))
    result = imagewell.pull_image(IMAGE)
    assert not result.ok
    if detail is None:
        hint = imagewell.credential_helper_hint("credentials")
        assert result.detail == hint + "\n" + ("e" * 470 + " error getting credentials")[-300:]
    else:
        assert result.detail == detail
    assert len(docker.calls("pull")) == 1


@pytest.mark.usefixtures("mode")
def test_a_line_without_an_end_is_kept_to_its_start_and_its_end(docker, capsys):
    # Megabytes in one line: the middle goes, whole characters stay on either
    # side of the cut, the start still gives the progress and the end the
    # failure text.
    line = "abc: Downloading 1MB/4MB " + "\x1b[2K" + "é" * 2_000_000 + " no space left on device"
    docker.on("pull", reply(steps=[("out", line), ("out", "\n")], code=1))
    seen = Recorder()
    result = imagewell.pull_image(IMAGE, echo=True, on_progress=seen.on_progress)
    (echoed,) = capsys.readouterr().out.splitlines()
    assert len(echoed) < 64 * 1024
    assert echoed.startswith("abc: Downloading 1MB/4MB éé")
    assert echoed.endswith("é no space left on device")
    assert seen.of("progress") == [(25.0,)]
    assert not result.ok
    assert len(result.detail) == 300
    assert result.detail.endswith("é no space left on device")


def test_a_foreign_only_image_is_refused_before_anything_runs(docker, monkeypatch):
    monkeypatch.setattr(platform, "machine", lambda: "aarch64")
    docker.on("manifest", json_reply({"manifests": [{"platform": {"os": "linux", "architecture": "amd64"}}]}))
    result = imagewell.pull_image(IMAGE)
    assert result == imagewell.PullResult(False, imagewell.resolve_pull(IMAGE)[1])
    assert [c["argv"] for c in docker.calls()] == [["manifest", "inspect", IMAGE]] * 2


@pytest.mark.parametrize(
    "second, ok", [(reply("Status: Downloaded\n"), True), (reply("still refused\n", code=1), False)]
)
@pytest.mark.usefixtures("mode")
def test_a_refused_login_is_retried_anonymously(docker, second, ok):
    docker.on("pull", reply(REFUSED.upper() + "\n", code=1))
    docker.on("pull", second, anonymous=True)
    result = imagewell.pull_image(IMAGE)
    assert result == (imagewell.PullResult(True) if ok else imagewell.PullResult(False, REFUSED.upper()))
    first, retry = docker.calls("pull")
    assert first["docker_config"] is None
    assert retry["docker_config"] == imagewell._ANON_CONFIG_DIR


@pytest.mark.parametrize("printed", ["manifest unknown: nodrix/solver:1.0 not found\n", ""])
def test_other_failures_are_not_retried(docker, printed):
    docker.on("pull", reply(printed, code=1))
    assert not imagewell.pull_image(IMAGE).ok
    assert len(docker.calls("pull")) == 1
    assert imagewell._ANON_CONFIG_DIR is None


@pytest.mark.usefixtures("mode")
def test_a_silent_pull_is_killed_after_the_stall_bound(docker):
    docker.on("pull", reply(steps=[("out", "abc: Downloading 1MB/9MB\n"), ("sleep", 30)]))
    seen = Recorder()
    began = time.monotonic()
    result = imagewell.pull_image(IMAGE, timeout=1, on_progress=seen.on_progress)
    elapsed = time.monotonic() - began
    assert result == imagewell.PullResult(False, "pull stalled (no output for 1s)")
    assert 1.0 < elapsed < 4.0
    assert seen.of("progress") == [(pytest.approx(100 / 9),)]
    with pytest.raises(ProcessLookupError):
        os.kill(docker.calls("pull")[0]["pid"], 0)


@pytest.mark.parametrize("code, detail", [(0, ""), (1, "abc: Pull complete\nboom")])
@pytest.mark.usefixtures("mode")
def test_a_child_that_exits_leaving_its_output_open_is_not_a_stall(docker, code, detail):
    # A helper the child started still holds the output: its end never comes.
    docker.on(
        "pull",
        reply(steps=[("out", "abc: Pull complete\n"), ("linger", 60), ("sleep", 0.3), ("out", "boom\n")], code=code),
    )
    began = time.monotonic()
    result = imagewell.pull_image(IMAGE, timeout=5)
    assert result == imagewell.PullResult(code == 0, detail)
    assert time.monotonic() - began < 5


class SlowProgress:
    """An on_progress that takes its time (it redraws a slow terminal), recording
    when each call began and ended (None while it runs)."""

    def __init__(self, seconds):
        self.seconds = seconds
        self.calls: list = []

    def __call__(self, _percent):
        call = [time.monotonic(), None]
        self.calls.append(call)
        time.sleep(self.seconds)
        call[1] = time.monotonic()

    def all_done_one_at_a_time_by(self, returned):
        ends = [end for _, end in self.calls]
        return (
            None not in ends
            and ends[-1] <= returned
            and all(end <= began for (_, end), (began, _) in zip(self.calls, self.calls[1:], strict=False))
        )


def progress_lines(count):
    return [f"abc: Downloading {i}MB/{count + 1}MB" for i in range(1, count + 1)]


@pytest.mark.parametrize("last", [REFUSED, "manifest unknown: nodrix/solver:1.0 not found"])
@pytest.mark.usefixtures("mode")
def test_a_slow_callback_loses_nothing_docker_wrote_before_it_exited(docker, monkeypatch, last):
    # Handling what docker wrote takes far longer than the grace after its exit.
    monkeypatch.setattr(imagewell, "_KILL_GRACE_SECONDS", 0.2)
    printed = [*progress_lines(60), last]
    docker.on("pull", reply("".join(line + "\n" for line in printed), code=1))
    docker.on("pull", reply("Status: Downloaded\n"), anonymous=True)
    slow = SlowProgress(0.02)
    result = imagewell.pull_image(IMAGE, on_progress=slow)
    returned = time.monotonic()
    refused = last == REFUSED
    assert result == (imagewell.PullResult(True) if refused else imagewell.PullResult(False, "\n".join(printed[-5:])))
    assert len(docker.calls("pull")) == (2 if refused else 1)
    assert len(slow.calls) == 60
    assert slow.all_done_one_at_a_time_by(returned)


def test_a_last_line_without_an_end_is_read_while_a_helper_holds_the_pipe(docker, monkeypatch):
    monkeypatch.setattr(imagewell, "_HAVE_PTY", False)
    docker.on("pull", reply(steps=[("out", "abc: Pull complete\nmanifest unknown"), ("linger", 60)], code=1))
    assert imagewell.pull_image(IMAGE, timeout=5) == imagewell.PullResult(False, "abc: Pull complete\nmanifest unknown")


@pytest.mark.parametrize("code", [0, 1])
@pytest.mark.usefixtures("mode")
def test_time_in_a_slow_callback_is_not_dockers_silence(docker, code):
    # docker prints steadily and exits; the callback outlasts the stall bound on
    # its first call, while docker runs, and on its last, which the output held
    # at docker's exit gives at least on a pipe. docker's exit decides.
    printed = progress_lines(300)
    docker.on("pull", reply("".join(line + "\n" for line in printed), code=code))
    calls = []

    def on_progress(percent):
        calls.append(percent)
        if len(calls) in (1, len(printed)):
            time.sleep(1.3)

    result = imagewell.pull_image(IMAGE, timeout=1, on_progress=on_progress)
    assert result == (imagewell.PullResult(True) if code == 0 else imagewell.PullResult(False, "\n".join(printed[-5:])))
    assert len(calls) == len(printed)


@pytest.mark.usefixtures("mode")
def test_a_helper_that_goes_on_writing_after_the_exit_cannot_hold_the_pull(docker, monkeypatch):
    monkeypatch.setattr(imagewell, "_KILL_GRACE_SECONDS", 0.3)
    docker.on(
        "pull", reply(steps=[("out", "abc: Downloading 1MB/9MB\n"), ("chatter", (60, "abc: Downloading 2MB/9MB\n"))])
    )
    slow = SlowProgress(0.05)
    began = time.monotonic()
    assert imagewell.pull_image(IMAGE, timeout=5, on_progress=slow).ok
    returned = time.monotonic()
    time.sleep(0.2)
    assert returned - began < 15
    assert slow.all_done_one_at_a_time_by(returned)


@pytest.mark.usefixtures("mode")
def test_ctrl_c_after_docker_exited_ends_the_pull_at_once(docker, monkeypatch):
    monkeypatch.setattr(imagewell, "_KILL_GRACE_SECONDS", 3.0)
    docker.on("pull", reply("".join(line + "\n" for line in progress_lines(200))))
    interrupted = []
    calls = []

    def on_progress(percent):
        calls.append(percent)
        if not interrupted:
            # Once the pull has seen docker exit (and reaped it).
            pid = docker.calls("pull")[0]["pid"]
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.01)
            interrupted.append(time.monotonic())
            _thread.interrupt_main()
        time.sleep(0.02)

    with pytest.raises(KeyboardInterrupt):
        imagewell.pull_image(IMAGE, on_progress=on_progress)
    # Well inside the grace, with room for a loaded machine.
    assert time.monotonic() - interrupted[0] < 2.0
    seen = len(calls)
    time.sleep(0.2)
    assert len(calls) == seen < 200


@pytest.mark.usefixtures("mode")
def test_a_pull_that_keeps_printing_is_not_cut_off(docker):
    docker.on(
        "pull", reply(steps=[("out", f"abc: Downloading {i}MB/9MB\n") if i % 2 else ("sleep", 0.4) for i in range(10)])
    )
    assert imagewell.pull_image(IMAGE, timeout=1).ok


def test_a_manifest_nested_too_deep_is_unknown_and_the_pull_goes_ahead(docker):
    docker.on("manifest", reply("[" * 100_000 + "]" * 100_000))
    docker.on("pull", reply("Status: Downloaded\n"))
    assert imagewell.pull_image(IMAGE) == imagewell.PullResult(True)
    assert len(docker.calls("pull")) == 1


@pytest.mark.usefixtures("mode")
def test_a_missing_docker_is_reported(docker, monkeypatch):
    docker.remove()
    assert imagewell.pull_image(IMAGE) == imagewell.PullResult(False, "Docker not found")
    monkeypatch.setenv("PATH", "")
    assert imagewell._pull_once(
        ["docker", "pull", IMAGE], timeout=5, on_progress=None, echo=False
    ) == imagewell.PullResult(False, "Docker not found")


@pytest.mark.parametrize(
    "plan, events",
    [
        (None, [("layers", 0, None)]),
        ({f"{i:012d}": 10 for i in range(7)}, [("layers", 0, 7), ("progress", 0.0)]),
    ],
)
def test_a_waiting_line_before_any_total(docker, plan, events):
    if plan:
        docker.on("manifest --verbose", plan_manifest(plan))
    docker.on("pull", reply("abc123: Waiting\n"))
    seen = Recorder()
    assert imagewell.pull_image(IMAGE, on_progress=seen.on_progress, on_layers=seen.on_layers).ok
    assert seen.events == events


class UnprintableError(Exception):
    def __str__(self):
        raise RuntimeError("no text")


class NotTextError(Exception):
    def __str__(self):
        return 42


class Unnamed(type):
    @property
    def __name__(cls):
        raise RuntimeError("no name")


class NamelessError(Exception, metaclass=Unnamed):
    pass


class LengthRaises(str):
    def __len__(self):
        return 1 // 0


class LengthShort(str):
    def __len__(self):
        return 2


class OddlyNamedError(Exception):
    pass


# A str subclass as the type's name: its own __len__ must not be what is read.
OddlyNamedError.__name__ = LengthRaises("OddlyNamedError")


class ShyTextError(Exception):
    def __str__(self):
        return LengthRaises(super().__str__())


class ShortTextError(Exception):
    def __str__(self):
        return LengthShort(super().__str__())


@pytest.mark.parametrize(
    "error, note",
    [
        (ValueError, "ValueError: display closed"),
        (UnprintableError, "UnprintableError"),
        (NotTextError, "NotTextError"),
        pytest.param(NamelessError, "NamelessError: display closed", id="NamelessError"),
        # A str subclass's __len__ is the caller's code: the str's own length is read.
        pytest.param(OddlyNamedError, "OddlyNamedError: display closed", id="name whose length raises"),
        (ShyTextError, "ShyTextError: display closed"),
        (ShortTextError, "ShortTextError: display closed"),
    ],
)
@pytest.mark.parametrize("code", [0, 1])
@pytest.mark.usefixtures("mode")
def test_a_raising_callback_leaves_the_child_drained_and_is_reported(docker, error, note, code):
    # Far more than a terminal's buffer: a reader that stopped would leave the child blocked.
    # A reader ended by the error's own text fails the test as an unhandled thread exception.
    printed = [("out", "abc: Downloading 1MB/9MB\n")] + [("out", "x" * 200 + "\n")] * 2000
    docker.on("pull", reply(steps=[*printed, ("out", "no space left on device\n")], code=code))
    calls = []

    def failing(percent):
        calls.append(percent)
        raise error("display closed")

    began = time.monotonic()
    result = imagewell.pull_image(IMAGE, timeout=5, on_progress=failing)
    # A success says nothing more; a failure gives docker's lines, then the note.
    assert result == (
        imagewell.PullResult(True)
        if code == 0
        else imagewell.PullResult(
            False,
            "\n".join(["x" * 200] * 4 + ["no space left on device"])[-300:] + "\non_progress callback failed: " + note,
        )
    )
    assert len(calls) == 1
    assert time.monotonic() - began < 5


@pytest.mark.parametrize("error, text", [(PermissionError, "Permission denied"), (RuntimeError, "401 Unauthorized")])
@pytest.mark.usefixtures("mode")
def test_a_callback_error_alone_never_retries_anonymously(docker, error, text):
    printed = "abc: Downloading 1MB/9MB\nmanifest unknown: nodrix/solver:1.0 not found\n"
    docker.on("pull", reply(printed, code=1))
    docker.on("pull", reply("Status: Downloaded\n"), anonymous=True)

    def failing(_percent):
        raise error(text)

    result = imagewell.pull_image(IMAGE, on_progress=failing)
    note = f"on_progress callback failed: {error.__name__}: {text}"
    assert result == imagewell.PullResult(False, printed.rstrip("\n") + "\n" + note)
    assert len(docker.calls("pull")) == 1
    assert imagewell._ANON_CONFIG_DIR is None


def huge_error_message(_percent):
    raise ValueError("é" * 25_000_000)


def huge_error_name(_percent):
    raise type("E" * 1000, (Exception,), {})("display closed")


def lone_surrogates(_percent):
    raise ValueError("\ud800" * 1000)


@pytest.mark.parametrize(
    "hooks, note",
    [
        (
            {"on_layers": lambda _finished, _planned: 1 / 0},
            "on_layers callback failed: ZeroDivisionError: division by zero",
        ),
        # Cut as docker's text is, to whole characters; what failed and the type lead.
        ({"on_progress": huge_error_message}, ("on_progress callback failed: ValueError: " + "é" * 300)[:300]),
        ({"on_progress": huge_error_name}, ("on_progress callback failed: " + "E" * 300)[:300]),
        ({"on_progress": lone_surrogates}, ("on_progress callback failed: ValueError: " + "\\ud800" * 60)[:300]),
    ],
    ids=["short", "huge message", "huge type name", "lone surrogates"],
)
def test_a_raising_callback_joins_the_failure_text(docker, hooks, note):
    docker.on("pull", reply("abc: Downloading 1MB/9MB\nno space left on device\n", code=1))
    result = imagewell.pull_image(IMAGE, **hooks)
    assert result == imagewell.PullResult(False, "abc: Downloading 1MB/9MB\nno space left on device\n" + note)


def test_no_callback_starts_after_the_pull_returns(docker, monkeypatch):
    # Each callback outlasts the stall bound; docker's silence counts from the
    # end of the last one.
    monkeypatch.setattr(imagewell, "_KILL_GRACE_SECONDS", 0.1)
    docker.on("pull", reply(steps=[("out", "a: Downloading 1MB/9MB\na: Downloading 2MB/9MB\n"), ("sleep", 30)]))
    started = []

    def slow(_percent):
        started.append(time.monotonic())
        time.sleep(1.2)

    result = imagewell.pull_image(IMAGE, timeout=1, on_progress=slow)
    returned = time.monotonic()
    time.sleep(1.0)
    assert result == imagewell.PullResult(False, "pull stalled (no output for 1s)")
    assert len(started) == 2
    assert started[1] + 1.2 + 1.0 < returned


def test_other_threads_run_while_a_pull_waits(docker):
    docker.on("pull", reply(steps=[("sleep", 0.6), ("out", "done\n")]))
    ticks = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks.append(time.monotonic())
            sum(range(1000))

    counter = threading.Thread(target=count)
    counter.start()
    try:
        assert imagewell.pull_image(IMAGE).ok
    finally:
        stop.set()
        counter.join()
    assert len(ticks) > 100


@pytest.mark.parametrize("image", ["", "-q", "--all-tags", "nodrix/solver:1 extra", "x\x1b[2J"])
def test_invalid_references_are_refused(docker, image):
    result = imagewell.pull_image(image)
    assert result == imagewell.PullResult(False, "invalid image reference: " + repr(image))
    assert docker.calls() == []


@pytest.mark.parametrize(
    "kwargs, message",
    [
        ({"image": b"x"}, "Argument 'image' has incorrect type (expected str, got bytes)"),
        ({"image": IMAGE, "timeout": "900"}, "Argument 'timeout' has incorrect type (expected int, got str)"),
        ({"image": IMAGE, "on_progress": 5}, "Argument 'on_progress' has incorrect type (expected callable, got int)"),
    ],
)
def test_arguments_are_checked_before_any_work(docker, kwargs, message):
    with pytest.raises(TypeError) as refused:
        imagewell.pull_image(**kwargs)
    assert str(refused.value) == message
    assert docker.calls() == []


def test_the_stall_text_names_the_bound_in_whole_seconds(docker, monkeypatch):
    monkeypatch.setattr(imagewell, "_STALL_SECONDS", 1.9)
    docker.on("pull", reply(steps=[("sleep", 30)]))
    assert imagewell.pull_image(IMAGE).detail == "pull stalled (no output for 1s)"
