"""gate_solver_resources over 500 registered solvers against one shared snapshot.

Prints our time beside the bare cost of the same work written in plain Python
(read the declaration into its record, compare each amount, compose the lines,
return the result record) and the ratio.
"""

from __future__ import annotations

from _timing import medians
from nodrix_platform.core import hostfit

SOLVERS = 500
REPEATS = 30
HW = hostfit.HardwareProbe(ram_mb=16000, vram_mb=None, cpu_cores=8, arch="amd64", disk_mb=50000)


def registry() -> dict:
    entries = {}
    for i in range(SOLVERS):
        requirements = {"min_ram_mb": 14000 + 10 * i, "min_disk_mb": 1000 * i, "arch": ["amd64", "arm64"][: 1 + i % 2]}
        if i % 3 == 0:
            requirements.update(min_vram_mb=800, gpu_required=i % 2 == 0)
        entries[f"solver{i}"] = {"alias": f"solver{i}", "compute": {"requirements": requirements}}
    return entries


def bare_check(name, available, required, unit="MB"):
    if required is None:
        return "pass", ""
    if available is None or available < 0:
        return "warn", f"  {name}: cannot probe — {required}+ {unit} needed"
    if available >= required:
        return "pass", ""
    tail = "marginal" if available >= required * 0.9 else "may be slow or OOM"
    return "warn", f"  {name}: {available} {unit} available, {required} {unit} recommended — {tail}"


def bare_gate(entry, hw):
    req = ((entry or {}).get("compute") or {}).get("requirements") or {}
    if not req:
        return hostfit.GateResult(entry["alias"], True, "pass", ["  (no requirements declared)"])
    req = hostfit.SolverRequirements(
        req.get("min_ram_mb"),
        req.get("min_vram_mb"),
        req.get("min_disk_mb"),
        req.get("arch"),
        bool(req.get("gpu_required", False)),
    )
    severity, lines = "pass", []

    def note(result):
        nonlocal severity
        if result[0] == "warn":
            severity = "warn"
        if result[1]:
            lines.append(result[1])

    gpu = req.gpu_required
    note(bare_check("RAM", hw.ram_mb, req.min_ram_mb))
    if req.min_vram_mb is not None:
        note(
            ("warn", "  GPU: required but none detected")
            if hw.vram_mb is None and gpu
            else bare_check("VRAM", hw.vram_mb, req.min_vram_mb)
        )
    note(bare_check("Disk", hw.disk_mb, req.min_disk_mb))
    arch = req.arch
    if arch and hw.arch not in arch:
        note(("warn", f"  Architecture: {hw.arch} not in {arch!r} — may be incompatible"))
    if gpu and hw.vram_mb is None and severity == "pass":
        note(("warn", "  GPU: required but none detected"))
    return hostfit.GateResult(entry["alias"], True, severity, lines)


def main() -> None:
    entries = registry()
    hostfit.get_solver_config = entries.get
    ours = lambda: [hostfit.gate_solver_resources(alias, hw=HW) for alias in entries]  # noqa: E731
    bare = lambda: [bare_gate(entries.get(alias), HW) for alias in entries]  # noqa: E731
    assert ours() == bare()
    medians({"ours": ours, "bare": bare}, 2)  # warm up
    times = medians({"bare": bare, "ours": ours}, REPEATS)
    t_bare, t_ours = times["bare"], times["ours"]
    print(f"gate_solver_resources, {SOLVERS} solvers against one snapshot (median of {REPEATS})")
    print(f"  bare Python checks    : {t_bare * 1e3:8.2f} ms")
    print(f"  gate_solver_resources : {t_ours * 1e3:8.2f} ms")
    print(f"  ratio                 : {t_ours / t_bare:8.2f}x")


if __name__ == "__main__":
    main()
