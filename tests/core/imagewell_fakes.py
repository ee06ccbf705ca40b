"""A scripted `docker` for the image tests, and the output docker draws for a pull.

`FakeDocker` puts one program named docker on an otherwise empty PATH. Each run
of `docker <command>` takes the next reply scripted for that command (the last
one repeats), separately for anonymous runs (DOCKER_CONFIG naming a
configuration without credentials), and records
its arguments, DOCKER_CONFIG, whether its output is a terminal, and its PID.
A run may leave a helper behind that holds its output open after it exits,
silent or writing; `stop_helpers` ends them.
"""

from __future__ import annotations

import base64
import contextlib
import json
import os
import signal
import subprocess
import sys
from pathlib import Path

SCRIPT = """#!{python} -I
import base64, json, os, subprocess, sys, time
here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
command = args[0] if args else ""
config = os.environ.get("DOCKER_CONFIG")
# A configuration without credentials makes docker talk to registries anonymously.
try:
    with open(os.path.join(config, "config.json")) as f:
        anonymous = f.read() == "{{}}"
except (TypeError, OSError):
    anonymous = False
with open(os.path.join(here, "calls.jsonl"), "a") as log:
    log.write(json.dumps({{"argv": args, "docker_config": config, "tty": os.isatty(1), "pid": os.getpid()}}) + "\\n")
with open(os.path.join(here, "replies.json")) as f:
    replies = json.load(f)
base = command + (" --verbose" if "--verbose" in args else "")
suffix = ":anonymous" if anonymous else ""
key = next((k for k in (base + suffix, command + suffix, base, command) if k in replies), None)
chosen = replies[key] if key else [{{"code": 1, "steps": [["err", "dW5zY3JpcHRlZAo="]]}}]
counter = os.path.join(here, "count-" + (key or "unscripted").replace(" ", "_"))
count = int(open(counter).read()) if os.path.exists(counter) else 0
with open(counter, "w") as f:
    f.write(str(count + 1))
reply = chosen[min(count, len(chosen) - 1)]
for kind, value in reply.get("steps", []):
    if kind == "sleep":
        time.sleep(value)
    elif kind in ("linger", "chatter"):
        code = "import time; time.sleep(%r)" % value
        if kind == "chatter":
            code = ("import sys, time\\nend = time.monotonic() + %r\\nwhile time.monotonic() < end:\\n"
                    "    sys.stdout.write(%r); sys.stdout.flush(); time.sleep(0.01)" % tuple(value))
        helper = subprocess.Popen([sys.executable, "-c", code])
        with open(os.path.join(here, "helpers"), "a") as f:
            f.write("%d\\n" % helper.pid)
    else:
        stream = sys.stdout.buffer if kind == "out" else sys.stderr.buffer
        stream.write(base64.b64decode(value))
        stream.flush()
sys.exit(reply.get("code", 0))
"""


def _encoded(data: str | bytes) -> str:
    return base64.b64encode(data if isinstance(data, bytes) else data.encode()).decode()


def reply(stdout: str | bytes = "", stderr: str | bytes = "", code: int = 0, steps=None) -> dict:
    """What one run prints and its exit status. `steps` is a list of
    ("out" | "err", text), ("sleep", seconds), ("linger", seconds): a helper
    that holds the run's output open for that long, and ("chatter", (seconds,
    text)): a helper that writes the text to it every 10 ms for that long, run
    in order."""
    script = []
    for kind, value in steps or []:
        script.append([kind, value if kind in ("sleep", "linger", "chatter") else _encoded(value)])
    if stdout:
        script.append(["out", _encoded(stdout)])
    if stderr:
        script.append(["err", _encoded(stderr)])
    return {"steps": script, "code": code}


MISSING = "no docker on PATH"
HANG = "docker hangs"


def json_reply(value, code: int = 0) -> dict:
    return reply(stdout=json.dumps(value) + "\n", code=code)


class FakeDocker:
    def __init__(self, folder: Path, monkeypatch):
        self.folder = folder
        folder.mkdir(parents=True)
        self.replies: dict[str, list[dict]] = {}
        self._write()
        script = folder / "docker"
        script.write_text(SCRIPT.format(python=sys.executable))
        script.chmod(0o755)
        monkeypatch.setenv("PATH", str(folder))
        monkeypatch.delenv("DOCKER_CONFIG", raising=False)
        self.timeouts: list = []
        self.cap: float | None = None  # set to cut every time-out short, for a fake that hangs
        real_run = subprocess.run

        def run(*args, **kwargs):
            self.timeouts.append(kwargs.get("timeout"))
            if self.cap is not None and kwargs.get("timeout") is not None:
                kwargs["timeout"] = min(kwargs["timeout"], self.cap)
            return real_run(*args, **kwargs)

        monkeypatch.setattr(subprocess, "run", run)

    def _write(self) -> None:
        (self.folder / "replies.json").write_text(json.dumps(self.replies))

    def on(self, command: str, *replies: dict, anonymous: bool = False) -> None:
        """Script `docker <command>`; with `anonymous`, only its anonymous runs.
        A command of "manifest --verbose" scripts only the verbose query."""
        self.replies[command + (":anonymous" if anonymous else "")] = list(replies)
        self._write()

    def answer(self, command: str, scripted) -> None:
        """Script `docker <command>` with a reply, or make docker MISSING, or HANG
        past a time-out cut short to half a second."""
        if scripted == MISSING:
            self.remove()
        elif scripted == HANG:
            self.cap = 0.5
            self.on(command, reply(steps=[("sleep", 10)]))
        else:
            self.on(command, scripted)

    def calls(self, command: str | None = None) -> list[dict]:
        log = self.folder / "calls.jsonl"
        calls = [json.loads(line) for line in log.read_text().splitlines()] if log.exists() else []
        return [c for c in calls if command is None or c["argv"][:1] == [command]]

    def remove(self) -> None:
        (self.folder / "docker").unlink()

    def stop_helpers(self) -> None:
        log = self.folder / "helpers"
        for pid in log.read_text().split() if log.exists() else []:
            with contextlib.suppress(ProcessLookupError):
                os.kill(int(pid), signal.SIGKILL)


def human(size: float) -> str:
    """docker's decimal sizes: four significant digits, kB in lower case."""
    for unit, scale in (("GB", 1e9), ("MB", 1e6), ("kB", 1e3)):
        if size >= scale:
            return f"{size / scale:.4g}{unit}"
    return f"{size:.4g}B"


def pull_transcript(
    layers: dict[str, int], *, existing=(), image="nodrix/solver:1.0", rounds: int = 4, config_id: str | None = None
) -> list[str]:
    """The chunks docker writes to a terminal while it pulls: one line per
    layer, redrawn in place (cursor up, erase, carriage return, cursor down),
    byte pairs while downloading and extracting, completion lines, and the
    closing digest and status. `existing` layers are already present."""
    ids = list(layers)
    tag = image.rpartition(":")[2]
    chunks = [f"{tag}: Pulling from {image.rpartition(':')[0]}\n"]
    for layer_id in ids:
        status = "Already exists" if layer_id in existing else "Pulling fs layer"
        chunks.append(f"{layer_id}: {status}\n")

    def redraw(layer_id: str, text: str) -> str:
        up = len(ids) - ids.index(layer_id)
        return f"\x1b[{up}A\x1b[2K\r{layer_id}: {text}\r\x1b[{up}B"

    pulling = [i for i in ids if i not in existing]
    for layer_id in pulling[1:]:
        chunks.append(redraw(layer_id, "Waiting"))
    for layer_id in pulling:
        total = layers[layer_id]
        for step in range(1, rounds + 1):
            done = total * step // (rounds + 1)
            bar = "=" * (50 * step // (rounds + 1)) + ">"
            chunks.append(redraw(layer_id, f"Downloading [{bar:<50}]  {human(done)}/{human(total)}"))
        chunks.append(redraw(layer_id, "Verifying Checksum"))
        chunks.append(redraw(layer_id, "Download complete"))
    if config_id:
        chunks.append(f"{config_id}: Download complete\n")
    for layer_id in pulling:
        total = layers[layer_id]
        bar = "=" * 25 + ">"
        chunks.append(redraw(layer_id, f"Extracting [{bar:<34}]  {human(total // 2)}/{human(total)}"))
        chunks.append(redraw(layer_id, "Pull complete"))
    chunks.append(f"Digest: sha256:{'ab' * 32}\n")
    chunks.append(f"Status: Downloaded newer image for {image}\n")
    chunks.append(f"docker.io/{image}\n")
    return chunks


def cleaned_lines(chunks: list[str]) -> list[str]:
    """The non-empty pieces of a transcript, as the pull cleans them (for feeding
    `_LayerProgress` directly)."""
    import re

    text = "".join(chunks).replace("\n", "\r")
    pieces = [re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", p).strip() for p in text.split("\r")]
    return [p for p in pieces if p]
