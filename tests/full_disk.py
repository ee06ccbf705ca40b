"""A write made in a child process whose files cannot grow past a few bytes,
as on a full disk: the write fails part-way. The child reports how the call
ended and, for each layer it held open across the call, whether that layer
is clean and holds what its file holds."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path

# Every file the child writes fails past this many bytes.
LIMIT = 64

CHILD = """
import json, os, resource, signal, sys
from pxr import Sdf
from nodrix_platform.core import runledger, twinstage
from nodrix_platform import _common

job = json.loads(sys.argv[1])
held = [Sdf.Layer.FindOrOpen(path) for path in job["held"]]
# Past the limit a write fails with EFBIG instead of killing the process.
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
resource.setrlimit(resource.RLIMIT_FSIZE, (job["limit"], hard))
try:
    exec(job["call"])
    outcome = "returned"
except Exception as error:
    outcome = "raised " + type(error).__name__
resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
layers = [{"dirty": layer.dirty,
           "as_file": layer.ExportToString() == Sdf.Layer.OpenAsAnonymous(layer.realPath).ExportToString()}
          for layer in held]
print(json.dumps({"outcome": outcome, "layers": layers}))
"""


def files_under(folder: Path) -> dict[str, bytes]:
    """Every file below `folder` (hidden ones included) with its bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def write_on_full_disk(call: str, held: list[Path], **names) -> dict:
    """Run the Python statement `call` (with `names` bound, as texts) in a
    child whose files cannot grow past LIMIT bytes."""
    bindings = "".join(f"{name} = {str(value)!r}\n" for name, value in names.items())
    job = {"call": bindings + call, "held": [str(p) for p in held], "limit": LIMIT}
    done = subprocess.run(
        [sys.executable, "-c", CHILD, json.dumps(job)],
        capture_output=True,
        text=True,
        env=os.environ.copy(),
        timeout=120,
    )
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.splitlines()[-1])
