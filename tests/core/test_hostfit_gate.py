"""The advisory resource gate: declared minimums against a host snapshot."""

import pytest

from nodrix_platform.core import hostfit

HOST = dict(ram_mb=16000, vram_mb=None, cpu_cores=8, arch="amd64", disk_mb=50000)
NO_REQUIREMENTS = ["  (no requirements declared)"]
GPU_MISSING = "  GPU: required but none detected"


@pytest.fixture
def no_probe(monkeypatch):
    def refuse(cls, workspace=None):  # noqa: ARG001 - HardwareProbe.probe's signature
        pytest.fail("the host was probed")

    monkeypatch.setattr(hostfit.HardwareProbe, "probe", classmethod(refuse))


def gate(hostfit_registry, requirements, **host):
    hostfit_registry["cfd"] = {"alias": "cfd", "compute": {"requirements": requirements}}
    return hostfit.gate_solver_resources("cfd", hw=hostfit.HardwareProbe(**{**HOST, **host}))


@pytest.mark.parametrize(
    "requirements, host, severity, lines",
    [
        ({"min_ram_mb": 500}, dict(ram_mb=500), "pass", []),
        ({"min_ram_mb": 500}, dict(ram_mb=450), "warn", ["  RAM: 450 MB available, 500 MB recommended — marginal"]),
        (
            {"min_ram_mb": 500},
            dict(ram_mb=449),
            "warn",
            ["  RAM: 449 MB available, 500 MB recommended — may be slow or OOM"],
        ),
        (
            {"min_ram_mb": 500},
            dict(ram_mb=0),
            "warn",
            ["  RAM: 0 MB available, 500 MB recommended — may be slow or OOM"],
        ),
        ({"min_ram_mb": 500.9}, dict(ram_mb=450), "warn", ["  RAM: 450 MB available, 500 MB recommended — marginal"]),
        ({"min_vram_mb": 800}, {}, "warn", ["  VRAM: cannot probe — 800+ MB needed"]),
        ({"min_vram_mb": 800, "gpu_required": True}, {}, "warn", [GPU_MISSING]),
        (
            {"min_vram_mb": 800, "gpu_required": True},
            dict(vram_mb=700),
            "warn",
            ["  VRAM: 700 MB available, 800 MB recommended — may be slow or OOM"],
        ),
        ({"gpu_required": True}, {}, "warn", [GPU_MISSING]),
        ({"gpu_required": True}, dict(vram_mb=0), "pass", []),
        (
            {"gpu_required": True, "min_ram_mb": 20000},
            {},
            "warn",
            ["  RAM: 16000 MB available, 20000 MB recommended — may be slow or OOM"],
        ),
        (
            {"gpu_required": True, "arch": ["arm64"]},
            {},
            "warn",
            ["  Architecture: amd64 not in ['arm64'] — may be incompatible"],
        ),
        (
            {"arch": ["amd64"]},
            dict(arch="arm64"),
            "warn",
            ["  Architecture: arm64 not in ['amd64'] — may be incompatible"],
        ),
        ({"arch": ["amd64", "arm64"]}, dict(arch="arm64"), "pass", []),
        (
            {"arch": "amd64"},
            dict(arch="arm64"),
            "warn",
            ["  Architecture: arm64 not in ['amd64'] — may be incompatible"],
        ),
        ({"arch": []}, dict(arch="riscv64"), "pass", []),
        ({"arch": None}, dict(arch="riscv64"), "pass", []),
        ({"min_disk_mb": 0}, dict(disk_mb=0), "pass", []),
        ({"min_disk_mb": 0}, dict(disk_mb=-1), "warn", ["  Disk: cannot probe — 0+ MB needed"]),
        ({"gpu_required": False}, {}, "pass", []),
        (
            {"min_ram_mb": 1000, "min_vram_mb": 800, "min_disk_mb": 100, "arch": ["arm64"], "gpu_required": True},
            dict(ram_mb=950, vram_mb=100, disk_mb=None),
            "warn",
            [
                "  RAM: 950 MB available, 1000 MB recommended — marginal",
                "  VRAM: 100 MB available, 800 MB recommended — may be slow or OOM",
                "  Disk: cannot probe — 100+ MB needed",
                "  Architecture: amd64 not in ['arm64'] — may be incompatible",
            ],
        ),
    ],
)
@pytest.mark.usefixtures("no_probe")
def test_gate_lines(hostfit_registry, requirements, host, severity, lines):
    result = gate(hostfit_registry, requirements, **host)
    assert result == hostfit.GateResult("cfd", True, severity, lines)


@pytest.mark.parametrize(
    "entry",
    [
        None,
        {"alias": "cfd"},
        {"compute": None},
        {"compute": {}},
        {"compute": {"requirements": {}}},
        {"compute": {"requirements": None}},
    ],
)
@pytest.mark.usefixtures("no_probe")
def test_nothing_declared_passes_without_probing(hostfit_registry, entry):
    if entry is not None:
        hostfit_registry["cfd"] = entry
    assert hostfit.SolverRequirements.from_solver("cfd") is None
    result = hostfit.gate_solver_resources("cfd")
    assert (result.solver, result.passed, result.severity, result.messages) == ("cfd", True, "pass", NO_REQUIREMENTS)


def test_gate_takes_a_fresh_snapshot_when_none_is_given(hostfit_registry, monkeypatch):
    seen = []

    def probe(cls, workspace=None):
        seen.append(workspace)
        return cls(**{**HOST, "ram_mb": 100})

    monkeypatch.setattr(hostfit.HardwareProbe, "probe", classmethod(probe))
    hostfit_registry["cfd"] = {"compute": {"requirements": {"min_ram_mb": 4000}}}
    result = hostfit.gate_solver_resources("cfd", "/work/space")
    assert seen == ["/work/space"]
    assert result.messages == ["  RAM: 100 MB available, 4000 MB recommended — may be slow or OOM"]


def test_requirements_are_read_as_declared(hostfit_registry):
    declaration = {"min_ram_mb": "8G", "arch": ("amd64",), "gpu_required": "yes"}
    hostfit_registry["cfd"] = {"compute": {"requirements": declaration}}

    class Declared(hostfit.SolverRequirements):
        pass

    declared = Declared.from_solver(solver="cfd")
    assert type(declared) is Declared
    assert declared == Declared(min_ram_mb="8G", arch=("amd64",), gpu_required=True)
    assert hostfit.SolverRequirements() == hostfit.SolverRequirements(None, None, None, None, False)


def test_malformed_declarations_raise(hostfit_registry):
    hostfit_registry["listed"] = {"compute": ["requirements"]}
    hostfit_registry["text"] = {"compute": {"requirements": {"min_ram_mb": "8G"}}}
    with pytest.raises(AttributeError):
        hostfit.gate_solver_resources("listed", hw=hostfit.HardwareProbe(**HOST))
    with pytest.raises(TypeError, match=r"^Argument 'required' has incorrect type \(expected int, got str\)$"):
        hostfit.gate_solver_resources("text", hw=hostfit.HardwareProbe(**HOST))


@pytest.mark.parametrize(
    "call", [lambda: hostfit.gate_solver_resources(b"cfd"), lambda: hostfit.SolverRequirements.from_solver(None)]
)
def test_solver_must_be_text(call):
    with pytest.raises(TypeError, match=r"^Argument 'solver' has incorrect type"):
        call()


@pytest.mark.parametrize(
    "args, expected",
    [
        (("RAM", 10, None), ("pass", "")),
        (("RAM", None, 10), ("warn", "  RAM: cannot probe — 10+ MB needed")),
        (("VRAM", -1, 10, "GB"), ("warn", "  VRAM: cannot probe — 10+ GB needed")),
        (("Disk", 10.9, 10), ("pass", "")),
        (("Disk", True, 2), ("warn", "  Disk: 1 MB available, 2 MB recommended — may be slow or OOM")),
    ],
)
def test_check_resource(args, expected):
    assert hostfit._check_resource(*args) == expected


def test_marginal_threshold_is_read_at_every_check(monkeypatch):
    assert hostfit._check_resource("Disk", 9, 10) == ("warn", "  Disk: 9 MB available, 10 MB recommended — marginal")
    monkeypatch.setattr(hostfit, "_MARGINAL_THRESHOLD", 0.95)
    assert hostfit._check_resource("Disk", 9, 10)[1].endswith("may be slow or OOM")


@pytest.mark.parametrize(
    "kwargs, name, got",
    [
        (dict(resource_name=None, available=1, required=1), "resource_name", "NoneType"),
        (dict(resource_name="RAM", available="1", required=1), "available", "str"),
        (dict(resource_name="RAM", available=1, required=[1]), "required", "list"),
        (dict(resource_name="RAM", available=1, required=1, unit=1), "unit", "int"),
    ],
)
def test_check_resource_argument_types(kwargs, name, got):
    with pytest.raises(TypeError, match=rf"^Argument '{name}' has incorrect type \(expected \w+, got {got}\)$"):
        hostfit._check_resource(**kwargs)


def test_records():
    assert hostfit.GateResult.__doc__ == "Outcome of a resource pre-flight check."
    with pytest.raises(TypeError):
        hostfit.GateResult("cfd", True, "pass")
    result = hostfit.GateResult(solver="cfd", passed=True, severity="pass", messages=[])
    result.severity = "warn"
    assert result != hostfit.GateResult("cfd", True, "pass", [])
