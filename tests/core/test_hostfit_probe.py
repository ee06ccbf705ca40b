"""The hardware snapshot: available memory per system, graphics memory, architecture, free disk."""

import ctypes
import os
import platform
import shutil

import pytest

from nodrix_platform.core import hostfit, workspace

MIB = 1048576


@pytest.fixture
def system(monkeypatch):
    def set_system(name):
        monkeypatch.setattr(platform, "system", lambda: name)

    return set_system


@pytest.mark.parametrize(
    "text, expected",
    [
        ("MemTotal:       32000000 kB\nMemAvailable:       1024 kB\n", 1),
        ("MemAvailable:        999 kB\n", 0),
        ("MemAvailable: 2048 kB\nMemAvailable: 4096 kB\n", 2),
        ("MemFree: 1 kB\r\nMemAvailable:\t3145728 kB\r\n", 3072),
        ("MemFree: 1 kB\rMemAvailable: 2048 kB", 2),
        ("MemFree: 1 kB\u2028MemAvailable: 1048576 kB", 1024),
        ("MemFree: 1 kB\x0cMemAvailable: 1048576 kB", 1024),
        ("MemAvailable: 12345678901234567890 kB\n", 12345678901234567890 // 1024),
        ("MemAvailable: 1_048_576 kB\n", 1024),
        (" MemAvailable: 2048 kB\n", None),
        ("MemFree: 2048 kB\n", None),
        ("", None),
    ],
)
def test_parse_meminfo(text, expected):
    assert hostfit._parse_meminfo(text) == expected


@pytest.mark.parametrize(
    "text, message",
    [
        ("MemAvailable: lots kB\n", r"^invalid literal for int\(\) with base 10: 'lots'$"),
        ("MemAvailable:\n", "^MemAvailable: line without a value$"),
    ],
)
def test_parse_meminfo_malformed_value_raises(text, message):
    with pytest.raises(ValueError, match=message):
        hostfit._parse_meminfo(text)


class Text(str):
    pass


@pytest.mark.parametrize("value, got", [(None, "NoneType"), (b"MemAvailable: 1 kB", "bytes"), (Text("x"), "Text")])
def test_parse_meminfo_takes_exactly_text(value, got):
    with pytest.raises(TypeError, match=rf"^Argument 'text' has incorrect type \(expected str, got {got}\)$"):
        hostfit._parse_meminfo(value)


@pytest.mark.parametrize(
    "content, expected",
    [
        ("MemTotal: 9 kB\nMemAvailable: 2097152 kB\n", 2048),
        ("MemFree: 10 kB\n", 0),
        ("MemAvailable: 0 kB\n", 0),
        ("MemAvailable: ??? kB\n", 0),
        (None, 0),
    ],
)
def test_linux_memory_comes_from_meminfo_only(tmp_path, monkeypatch, system, fake_tools, content, expected):
    system("Linux")
    meminfo = tmp_path / "meminfo"
    if content is not None:
        meminfo.write_text(content)
    monkeypatch.setattr(hostfit, "_PROC_MEMINFO", str(meminfo))
    fake_tools.add("sysctl", "17179869184\n")
    assert hostfit._probe_ram() == expected
    assert fake_tools.calls("sysctl") == []


def test_macos_available_pages_win(monkeypatch, system, fake_tools):
    system("Darwin")
    monkeypatch.setattr(os, "sysconf_names", {"SC_AVPHYS_PAGES": 1, "SC_PAGE_SIZE": 2}, raising=False)
    sizes = {"SC_AVPHYS_PAGES": 262144, "SC_PAGE_SIZE": 16384}
    monkeypatch.setattr(os, "sysconf", sizes.__getitem__, raising=False)
    fake_tools.add("sysctl", "17179869184\n")
    assert hostfit._probe_ram() == 4096
    assert fake_tools.calls("sysctl") == []


@pytest.mark.parametrize("pages_known", [False, True])
def test_macos_falls_back_to_total_memory(monkeypatch, system, fake_tools, pages_known):
    system("Darwin")
    if pages_known:
        monkeypatch.setattr(os, "sysconf", {"SC_AVPHYS_PAGES": 0, "SC_PAGE_SIZE": 16384}.__getitem__)
    else:
        monkeypatch.setattr(os, "sysconf_names", {})
    fake_tools.add("sysctl", "17179869184\n")
    assert hostfit._probe_ram() == 16384
    assert fake_tools.calls("sysctl") == ["-n hw.memsize"]
    assert fake_tools.timeouts == [5]


@pytest.mark.parametrize(
    "fake",
    [
        dict(stdout="", code=1),
        dict(stdout="sysctl: unknown oid 'hw.memsize'\n"),
        dict(stdout="0\n"),
        dict(hang=True),
        None,
    ],
)
def test_macos_without_any_figure_is_zero(monkeypatch, system, fake_tools, fake):
    system("Darwin")
    monkeypatch.setattr(os, "sysconf_names", {})
    if fake is not None:
        fake_tools.add("sysctl", **fake)
    assert hostfit._ram_from_sysctl() is None
    assert hostfit._probe_ram() == 0


@pytest.mark.parametrize(
    "stdout, expected", [(" 8589934592 \n", 8192), ("12345678901234567890\n", 12345678901234567890 // MIB)]
)
def test_sysctl_exit_status_is_ignored(fake_tools, stdout, expected):
    fake_tools.add("sysctl", stdout, code=3)
    assert hostfit._ram_from_sysctl() == expected


class Kernel32:
    def __init__(self, answer, available):
        self.answer, self.available, self.sizes = answer, available, []

    def GlobalMemoryStatusEx(self, pointer):  # noqa: N802 - the Windows call it stands in for
        status = pointer._obj
        self.sizes.append(status.dwLength)
        status.ullAvailPhys = self.available
        return self.answer


@pytest.mark.parametrize("answer, expected", [(1, 3072), (0, 0)])
def test_windows_memory(monkeypatch, system, answer, expected):
    system("Windows")
    kernel32 = Kernel32(answer, 3 * 1024 * MIB)
    monkeypatch.setattr(ctypes, "windll", type("WinDLL", (), {"kernel32": kernel32}), raising=False)
    assert hostfit._probe_ram() == expected
    assert kernel32.sizes == [64]


def test_windows_without_dll_loading_is_zero(monkeypatch, system):
    system("Windows")
    monkeypatch.delattr(ctypes, "windll", raising=False)
    assert hostfit._probe_ram() == 0


def test_other_systems_report_zero(system):
    system("FreeBSD")
    assert hostfit._probe_ram() == 0


@pytest.mark.parametrize(
    "fake, expected",
    [
        (dict(stdout="11000\n23000\n"), 34000),
        (dict(stdout="[N/A]\n 8000 \n\n"), 8000),
        (dict(stdout="NVIDIA-SMI has failed because it couldn't communicate with the driver.\n"), 0),
        (dict(stdout=""), 0),
        (dict(stdout="9223372036854775807\n9223372036854775807\n"), 2 * 9223372036854775807),
        (dict(stdout="12345678901234567890\n1\n"), 12345678901234567891),
        (dict(stdout="12000\n", code=9), None),
        (dict(hang=True), None),
    ],
)
def test_free_graphics_memory(fake_tools, fake, expected):
    fake_tools.add("nvidia-smi", **fake)
    assert hostfit._probe_vram() == expected
    assert fake_tools.calls("nvidia-smi") == ["--query-gpu=memory.free --format=csv,noheader,nounits"]
    assert fake_tools.timeouts == [5]


def test_no_gpu_tool_starts_nothing(fake_tools):
    assert hostfit._probe_vram() is None
    assert fake_tools.timeouts == []


@pytest.mark.parametrize(
    "machine, expected",
    [
        ("x86_64", "amd64"),
        ("AMD64", "amd64"),
        ("aarch64", "arm64"),
        ("arm64", "arm64"),
        ("ARM64", "ARM64"),
        ("i686", "i686"),
        ("", ""),
    ],
)
def test_architecture(monkeypatch, machine, expected):
    monkeypatch.setattr(platform, "machine", lambda: machine)
    assert hostfit._probe_arch() == expected


@pytest.fixture
def disk_usage(monkeypatch):
    asked = []

    def usage(path):
        asked.append(path)
        return shutil._ntuple_diskusage(total=900 * MIB, used=800 * MIB, free=5 * MIB + 123)

    monkeypatch.setattr(shutil, "disk_usage", usage)
    return asked


def test_disk_reports_free_space_of_the_given_path(tmp_path, monkeypatch, disk_usage):
    monkeypatch.setattr(workspace, "workspace_root", lambda: pytest.fail("workspace root consulted"))
    assert hostfit._probe_disk(tmp_path) == 5
    assert hostfit._probe_disk(workspace=str(tmp_path)) == 5
    assert disk_usage == [str(tmp_path)] * 2


def test_disk_defaults_to_the_workspace_root(tmp_path, monkeypatch, disk_usage):
    monkeypatch.setattr(workspace, "workspace_root", lambda: tmp_path)
    assert hostfit._probe_disk() == 5
    assert disk_usage == [str(tmp_path)]


def test_disk_of_a_missing_path_is_zero(tmp_path):
    assert hostfit._probe_disk(tmp_path / "missing") == 0


@pytest.mark.usefixtures("fake_tools")
def test_failing_workspace_root_reaches_the_caller(monkeypatch, system):
    # The probes before the disk's run against fakes only: no host tool, no host file.
    system("FreeBSD")

    def broken():
        raise LookupError("no workspace")

    monkeypatch.setattr(workspace, "workspace_root", broken)
    with pytest.raises(LookupError, match="no workspace"):
        hostfit._probe_disk()
    with pytest.raises(LookupError, match="no workspace"):
        hostfit.HardwareProbe.probe()


def test_probe_fills_every_field_on_the_class_it_is_called_on(monkeypatch):
    seen = []
    monkeypatch.setattr(hostfit, "_probe_ram", lambda: 16000)
    monkeypatch.setattr(hostfit, "_probe_vram", lambda: None)
    monkeypatch.setattr(hostfit, "physical_cores", lambda: 6)
    monkeypatch.setattr(hostfit, "_probe_arch", lambda: "arm64")
    monkeypatch.setattr(hostfit, "_probe_disk", lambda workspace: seen.append(workspace) or 700)

    class Snapshot(hostfit.HardwareProbe):
        pass

    snapshot = Snapshot.probe(workspace="/data")
    assert type(snapshot) is Snapshot
    assert snapshot == Snapshot(16000, None, 6, "arm64", 700)
    assert seen == ["/data"]
    assert hostfit.HardwareProbe.probe() == hostfit.HardwareProbe(
        ram_mb=16000, vram_mb=None, cpu_cores=6, arch="arm64", disk_mb=700
    )
    assert seen == ["/data", None]


def test_snapshot_record():
    snapshot = hostfit.HardwareProbe(1, 2, 3, "amd64", 5)
    assert hostfit.HardwareProbe.__doc__ == "Snapshot of host hardware resources at probe time."
    assert snapshot != hostfit.HardwareProbe(1, 2, 3, "amd64", 6)
    snapshot.ram_mb = "anything"
    assert snapshot.ram_mb == "anything"
    with pytest.raises(TypeError):
        hostfit.HardwareProbe(1, 2, 3, "amd64")
