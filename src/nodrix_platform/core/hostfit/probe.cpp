// HardwareProbe: a best-effort snapshot of the host's memory, graphics memory,
// cores, architecture and free disk.
#include "hostfit.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/classmethod.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/fallback.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/lines.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/numtext.hpp"
#include "nodrix/proc.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace hostfit {

using nodrix::bound;
using nodrix::host_attr;
using nodrix::utf8;

namespace {

// Gathers a best-effort hardware snapshot. HardwareProbe.probe calls five probes by their module
// names and builds the record from what they return. RAM is chosen by platform.system:
// /proc/meminfo on Linux, GlobalMemoryStatusEx through ctypes on Windows, and sysconf pages on
// macOS, falling back there to sysctl's total. Each risky step runs under or_fallback, so ordinary
// errors give None, and probe_ram turns anything but a nonzero int into 0. Free VRAM comes from
// nvidia-smi, and free disk from shutil.disk_usage of the workspace volume.
constexpr long long MEBIBYTE = 1048576;

// The tools' figures are read and divided as host integers, which no figure
// a tool prints can overflow: int(text), with int()'s own error for text that
// is no integer, and `n // divisor`.
py::object floor_divided(py::handle value, long long divisor) {
    // For example, 16777216 kB floor-divided by 1024 gives 16384 MB.
    return host_attr(host::operator_floordiv)(value, divisor);
}

py::object read_int(std::string_view text) { return host_attr(host::builtins_int)(py::str(text)); }

// A probe absorbs every ordinary error of its own step, a host value of the
// wrong kind met in C++ included (the host's own TypeError), and reports what
// it could not tell.
constexpr nodrix::Absorb ORDINARY_ERRORS = nodrix::Absorb::host_and_cast_errors;

// Rejects None, 0 and non-integers alike; probe_ram maps all of them to 0.
bool is_nonzero_int(py::handle value) { return py::isinstance<py::int_>(value) && nodrix::truthy(value); }

// Empty text is rejected, so blank lines never reach int(); signs and decimal points are rejected
// too.
bool has_digits_only(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The kernel states "MemAvailable:" in kibibytes.
py::object parse_meminfo(py::handle text) {
    std::string content = utf8(nodrix::arg_str(text, "text"));
    for (std::string_view line : nodrix::split_lines(content, true)) {
        // Only the first MemAvailable line counts.
        if (!line.starts_with("MemAvailable:")) continue;
        std::vector<std::string_view> fields = nodrix::split_words(line);
        // A bare label raises ValueError, while a text without the line returns None.
        if (fields.size() < 2) nodrix::raise(PyExc_ValueError, "MemAvailable: line without a value");
        // For example, "MemAvailable:   8192000 kB" splits into fields[1] = "8192000", which gives
        // 8000 MB.
        return floor_divided(read_int(fields[1]), 1024);
    }
    return py::none();
}

py::object ram_from_sysctl() {
    return nodrix::or_fallback(
        [] {
            py::object output = nodrix::run_captured({"sysctl", "-n", "hw.memsize"}, PROGRAM_TIMEOUT_SECONDS,
                                                     nodrix::Decoding::platform_default)
                                    .attr("stdout");
            py::object bytes = read_int(utf8(output));
            // Zero or a negative total is treated as unknown rather than as no memory.
            if (bytes <= py::int_(0)) return py::object(py::none());
            return floor_divided(bytes, MEBIBYTE);
        },
        py::none(), ORDINARY_ERRORS);
}

py::object ram_linux(py::handle m) {
    return nodrix::or_fallback(
        [m] {
            // The path is read from the module attribute set in module init.
            py::object text = host_attr(host::pathlib_path)(bound(m, "_PROC_MEMINFO")).attr("read_text")();
            return parse_meminfo(text);
        },
        py::none(), ORDINARY_ERRORS);
}

py::object ram_windows() {
    return nodrix::or_fallback(
        [] {
            // Lays out MEMORYSTATUSEX as the Windows API defines it: two 32-bit fields, then seven
            // 64-bit ones, in this order.
            py::object u32 = host_attr(host::ctypes_c_uint32), u64 = host_attr(host::ctypes_c_uint64);
            py::list fields;
            fields.append(py::make_tuple("dwLength", u32));
            fields.append(py::make_tuple("dwMemoryLoad", u32));
            for (const char *name : {"ullTotalPhys", "ullAvailPhys", "ullTotalPageFile", "ullAvailPageFile",
                                     "ullTotalVirtual", "ullAvailVirtual", "ullAvailExtendedVirtual"})
                fields.append(py::make_tuple(name, u64));
            py::object structure = host_attr(host::ctypes_structure);
            py::dict ns;
            ns["_fields_"] = fields;
            // Calling the metaclass of Structure with a name, bases and a namespace creates the
            // subclass, as a class statement would.
            py::object record_type = structure.attr("__class__")("MEMORYSTATUSEX", py::make_tuple(structure), ns);
            py::object status = record_type();
            // dwLength must hold the structure's size before the call.
            status.attr("dwLength") = host_attr(host::ctypes_sizeof)(status);
            // windll exists only on Windows, so this test keeps other platforms from failing on
            // the call.
            if (!nodrix::host_has(host::ctypes_windll)) return py::object(py::none());
            py::object ok = host_attr(host::ctypes_windll)
                                .attr("kernel32")
                                .attr("GlobalMemoryStatusEx")(host_attr(host::ctypes_byref)(status));
            // A zero return from GlobalMemoryStatusEx means failure.
            if (!py::bool_(ok)) return py::object(py::none());
            return floor_divided(status.attr("ullAvailPhys"), MEBIBYTE);
        },
        py::none(), ORDINARY_ERRORS);
}

py::object ram_darwin(py::handle m) {
    py::object available = nodrix::or_fallback(
        [] {
            // SC_AVPHYS_PAGES is not offered on every platform, so it is checked for before use.
            if (!nodrix::host_has(host::os_sysconf) ||
                !nodrix::host_in(host_attr(host::os_sysconf_names), "SC_AVPHYS_PAGES"))
                return py::object(py::none());
            py::object sysconf = host_attr(host::os_sysconf);
            long long pages = sysconf("SC_AVPHYS_PAGES").cast<long long>();
            long long page_size = sysconf("SC_PAGE_SIZE").cast<long long>();
            if (pages <= 0 || page_size <= 0) return py::object(py::none());
            // For example, 262144 pages of 16384 bytes each give 4294967296 bytes, which divided
            // by 1048576 is 4096 MB.
            return py::object(py::int_(pages * page_size / MEBIBYTE));
        },
        py::none(), ORDINARY_ERRORS);
    if (!available.is_none()) return available;
    // No available-pages figure on this macOS: the total is the best we can say.
    return bound(m, "_ram_from_sysctl")();
}

py::object probe_ram(py::handle m) {
    std::string system = utf8(host_attr(host::platform_system)());
    py::object mb = py::none();
    if (system == "Linux")
        mb = ram_linux(m);
    else if (system == "Windows")
        mb = ram_windows();
    else if (system == "Darwin")
        mb = ram_darwin(m);
    // A None from a failed probe, a 0, or an unrecognised system all end as 0.
    return is_nonzero_int(mb) ? mb : py::int_(0);
}

// One line per GPU; a not-available marker or any other non-number is skipped.
py::object sum_free_vram(std::string_view output) {
    py::object total = py::int_(0);
    for (std::string_view listed : nodrix::listed_lines(output)) {
        std::string_view line = nodrix::trim_blanks(listed);
        // The total stays a host int. When no line is usable the result is 0, not None, so the
        // gate sees a measured 0.
        if (has_digits_only(line)) total = total + read_int(line);
    }
    return total;
}

py::object probe_vram() {
    // Without nvidia-smi on the path, None is returned before any process is started.
    if (host_attr(host::shutil_which)("nvidia-smi").is_none()) return py::none();
    return nodrix::or_fallback(
        [] {
            py::object done =
                nodrix::run_captured({"nvidia-smi", "--query-gpu=memory.free", "--format=csv,noheader,nounits"},
                                     PROGRAM_TIMEOUT_SECONDS, nodrix::Decoding::platform_default);
            // A nonzero exit status gives None.
            if (!nodrix::exited_ok(done)) return py::object(py::none());
            return sum_free_vram(utf8(done.attr("stdout")));
        },
        py::none(), ORDINARY_ERRORS);
}

py::str probe_arch() {
    py::str machine = host_attr(host::platform_machine)();
    std::string name = utf8(machine);
    // The Linux and Windows spellings map to one name each, so registry arch lists need only one
    // spelling.
    if (name == "x86_64" || name == "AMD64") return py::str("amd64");
    if (name == "aarch64" || name == "arm64") return py::str("arm64");
    // Other names are returned as the platform reports them.
    return machine;
}

py::int_ probe_disk(py::object workspace) {
    // Only the free amount counts, and only on the volume that holds the workspace.
    if (workspace.is_none()) workspace = host_attr(host::workspace_root)();
    py::object free_mb = nodrix::or_fallback(
        [&workspace] {
            // The workspace is passed as text, so path objects work as well as strings.
            py::object usage = host_attr(host::shutil_disk_usage)(py::str(workspace));
            return floor_divided(usage.attr("free"), MEBIBYTE);
        },
        py::none(), ORDINARY_ERRORS);
    // A failed probe becomes 0, so the gate reports a shortfall against the requirement rather
    // than "cannot probe".
    return free_mb.is_none() ? py::int_(0) : py::int_(free_mb);
}

// Each probe is called through the module, so replacing a module attribute changes what the
// snapshot holds. Only the disk probe receives the workspace.
py::object probe(py::handle m, py::object cls, py::object workspace) {
    py::object ram = bound(m, "_probe_ram")();
    py::object vram = bound(m, "_probe_vram")();
    py::object cores = bound(m, "physical_cores")();
    py::object arch = bound(m, "_probe_arch")();
    py::object disk = bound(m, "_probe_disk")(workspace);
    return cls(py::arg("ram_mb") = ram, py::arg("vram_mb") = vram, py::arg("cpu_cores") = cores, py::arg("arch") = arch,
               py::arg("disk_mb") = disk);
}

}  // namespace

// The record's fields match the keywords that probe passes.
void register_probe(py::module_ &m) {
    py::object record =
        nodrix::make_record(m, "HardwareProbe",
                            {nodrix::field("ram_mb"), nodrix::field("vram_mb"), nodrix::field("cpu_cores"),
                             nodrix::field("arch"), nodrix::field("disk_mb")},
                            "Snapshot of host hardware resources at probe time.");
    nodrix::add_classmethod(record, "probe", nodrix::on_module(m, &probe), py::arg("cls"),
                            py::arg("workspace") = py::none(),
                            "Take a snapshot now; `workspace` (None: the workspace root) names the volume whose free "
                            "space counts.");

    nodrix::def_on_module(m, "_probe_ram", &probe_ram,
                          "Available physical memory in MB (on macOS the total when the available pages cannot be "
                          "told); 0 when it cannot be determined.");
    m.def("_probe_vram", &probe_vram,
          "Free graphics memory in MB summed over the NVIDIA GPUs nvidia-smi lists; None without a working "
          "nvidia-smi.");
    m.def("_probe_arch", &probe_arch, "The processor architecture: \"amd64\", \"arm64\" or the machine name.");
    m.def("_probe_disk", &probe_disk, py::arg("workspace") = py::none(),
          "Free disk space in MB of the volume holding `workspace` (None: the workspace root); 0 on error.");
    m.def("_parse_meminfo", &parse_meminfo, py::arg("text"),
          "The \"MemAvailable:\" figure of a /proc/meminfo text in MB, None without one.");
    m.def("_ram_from_sysctl", &ram_from_sysctl,
          "Total physical memory in MB from `sysctl -n hw.memsize`, None when it cannot be read.");
}

}  // namespace hostfit
