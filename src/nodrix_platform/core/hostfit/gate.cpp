// The advisory resource gate: a solver's declared minimums against a host snapshot.
#include "hostfit.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/classmethod.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

#include <optional>
#include <string>

namespace hostfit {

using nodrix::bound;
using nodrix::utf8;

namespace {

// Compares a solver's declared minimum resources with a host snapshot and reports the findings
// without ever failing the run. SolverRequirements.from_solver reads compute.requirements from the
// solver registry. gate_solver_resources takes those requirements, probes the host through
// HardwareProbe.probe when no snapshot is given, and runs check_resource for RAM, VRAM and disk,
// then tests the architecture and the GPU demand. Each Finding carries a warn flag and an optional
// line. The note lambda ORs the flags into the severity and gathers the lines.
constexpr const char *NO_REQUIREMENTS = "  (no requirements declared)";
constexpr const char *GPU_MISSING = "  GPU: required but none detected";

// A default Finding is a pass with nothing to say.
struct Finding {
    bool warn = false;
    std::string line;  // empty when nothing is worth saying
};

// None, or any number cut to an integer; a non-number is the caller's mistake.
std::optional<long long> amount(py::handle value, const char *name) {
    if (value.is_none()) return std::nullopt;
    return nodrix::arg_int(value, name);
}

// A shortfall within `marginal_threshold` of the requirement is "marginal";
// 0 available is a measurement (the probes report failure as 0), only a
// missing or negative amount cannot be judged.
Finding check_resource(const std::string &resource, std::optional<long long> available,
                       std::optional<long long> required, const std::string &unit, double marginal_threshold) {
    // With no requirement there is nothing to gate, whatever the host reports.
    if (!required) return {};
    std::string need = std::to_string(*required);
    // A missing or negative figure still warns, and the line names the requirement alone.
    if (!available || *available < 0)
        return {true, "  " + resource + ": cannot probe \u2014 " + need + "+ " + unit + " needed"};
    // Meeting the requirement exactly passes.
    if (*available >= *required) return {};
    std::string head = "  " + resource + ": " + std::to_string(*available) + " " + unit + " available, " + need + " " +
                       unit + " recommended \u2014 ";
    // With required 1000 and a threshold of 0.9, 900 available is marginal (900 >= 900.0), while
    // 899 gives "may be slow or OOM".
    if (static_cast<double>(*available) >= static_cast<double>(*required) * marginal_threshold)
        return {true, head + "marginal"};
    return {true, head + "may be slow or OOM"};
}

// Read from the module at each call, so changing _MARGINAL_THRESHOLD takes effect without
// re-registering.
double marginal_threshold(py::handle m) { return bound(m, "_MARGINAL_THRESHOLD").cast<double>(); }

py::tuple check_resource_entry(py::handle m, py::handle resource_name, py::handle available, py::handle required,
                               py::handle unit) {
    // All four arguments are checked before the comparison, so a bad name or unit raises even when
    // nothing is required.
    std::string resource = utf8(nodrix::arg_str(resource_name, "resource_name"));
    std::optional<long long> have = amount(available, "available");
    std::optional<long long> need = amount(required, "required");
    std::string unit_text = utf8(nodrix::arg_str(unit, "unit"));
    Finding finding = check_resource(resource, have, need, unit_text, marginal_threshold(m));
    // The warn flag maps to the same severity strings that gate_solver_resources returns.
    return py::make_tuple(finding.warn ? "warn" : "pass", finding.line);
}

// Returns None for a solver the registry lacks or one without truthy compute.requirements.
py::object requirements_from_solver(py::handle m, py::object cls, py::handle solver) {
    nodrix::arg_str(solver, "solver");
    py::object entry = bound(m, "get_solver_config")(solver);
    if (!py::bool_(entry)) return py::none();
    py::object compute = nodrix::lookup(entry, "compute");
    // A falsy compute is replaced by an empty dict before requirements are looked up in it.
    if (!py::bool_(compute)) compute = py::dict();
    py::object declared = nodrix::lookup(compute, "requirements");
    if (!py::bool_(declared)) return py::none();
    py::dict fields;
    // These four fields are taken as the lookup gives them, while gpu_required is coerced to bool
    // and defaults to false.
    for (const char *name : {"min_ram_mb", "min_vram_mb", "min_disk_mb", "arch"})
        fields[name] = nodrix::lookup(declared, name);
    fields["gpu_required"] = py::bool_(nodrix::get_or(declared, "gpu_required", py::bool_(false)));
    // A plain call: pybind's keyword unpacking would cost more than all the checks
    // (bench/bench_hostfit_gate.py).
    PyObject *record = PyObject_Call(cls.ptr(), py::tuple().ptr(), fields.ptr());
    // A null result means the constructor raised; the pending host exception is rethrown.
    if (!record) throw py::error_already_set();
    // PyObject_Call returns a new reference, so it is stolen rather than borrowed.
    return py::reinterpret_steal<py::object>(record);
}

// The registry declares a list; a single name is read as a list of one.
py::list declared_arches(py::handle arch) {
    // The str test comes first because a str is itself iterable: list("arm64") would give single
    // characters.
    if (py::isinstance<py::str>(arch)) {
        py::list one;
        one.append(arch);
        return one;
    }
    // Any other iterable is copied into a list.
    return py::list(py::reinterpret_borrow<py::object>(arch));
}

py::object gate_solver_resources(py::handle m, py::handle solver, py::object workspace, py::object hw) {
    nodrix::arg_str(solver, "solver");
    py::object result_type = bound(m, "GateResult");
    py::object requirements = bound(m, "SolverRequirements").attr("from_solver")(solver);
    // With no declared requirements the gate passes at once and the host is never probed.
    if (requirements.is_none()) {
        py::list lines;
        lines.append(NO_REQUIREMENTS);
        return result_type(solver, true, "pass", lines);
    }
    // The probe runs only now, so a solver that declares nothing never pays for probing.
    if (hw.is_none()) hw = bound(m, "HardwareProbe").attr("probe")(workspace);

    double threshold = marginal_threshold(m);
    bool warn = false;
    py::list lines;
    // The warn flag is sticky: once set, later passes cannot clear it.
    auto note = [&](const Finding &finding) {
        warn = warn || finding.warn;
        if (!finding.line.empty()) lines.append(finding.line);
    };
    // Reads the named attributes from hw and from the requirements; each must be None or a number.
    auto check = [&](const char *resource, const char *have, const char *need) {
        std::optional<long long> available = amount(hw.attr(have), "available");
        std::optional<long long> required = amount(requirements.attr(need), "required");
        note(check_resource(resource, available, required, "MB", threshold));
    };

    bool gpu_required = py::bool_(requirements.attr("gpu_required"));
    // A None vram_mb means the snapshot has no graphics-memory figure, unlike 0, which is a
    // measurement.
    bool no_vram = hw.attr("vram_mb").is_none();

    check("RAM", "ram_mb", "min_ram_mb");
    // VRAM is gated only when a minimum is declared. When a GPU is also required but none was
    // detected, the GPU-missing line replaces the VRAM comparison.
    if (!requirements.attr("min_vram_mb").is_none()) {
        if (no_vram && gpu_required)
            note({true, GPU_MISSING});
        else
            check("VRAM", "vram_mb", "min_vram_mb");
    }
    check("Disk", "disk_mb", "min_disk_mb");

    py::object arch = requirements.attr("arch");
    // An empty arch string or list counts as undeclared.
    if (!arch.is_none() && py::bool_(arch)) {
        py::list supported = declared_arches(arch);
        py::object host_arch = hw.attr("arch");
        // For example, a host reporting "amd64" against a declared ["arm64"] warns.
        if (!nodrix::host_in(supported, host_arch))
            note({true, "  Architecture: " + nodrix::text_form(host_arch) + " not in " + utf8(py::repr(supported)) +
                            " \u2014 may be incompatible"});
    }
    // Said once: an earlier warning already tells the user the run may suffer.
    if (gpu_required && no_vram && !warn) note({true, GPU_MISSING});

    // passed is true on every path; only the severity and the lines differ.
    return result_type(solver, true, warn ? "warn" : "pass", lines);
}

}  // namespace

void register_gate(py::module_ &m) {
    py::object requirements =
        nodrix::make_record(m, "SolverRequirements",
                            {nodrix::field("min_ram_mb", py::none()), nodrix::field("min_vram_mb", py::none()),
                             nodrix::field("min_disk_mb", py::none()), nodrix::field("arch", py::none()),
                             nodrix::field("gpu_required", py::bool_(false))},
                            "A solver's declared minimum resources; None leaves a resource ungated.");
    nodrix::add_classmethod(requirements, "from_solver", nodrix::on_module(m, &requirements_from_solver),
                            py::arg("cls"), py::arg("solver"),
                            "The requirements the registry declares for `solver` under compute.requirements; None "
                            "when it declares none or does not hold the solver.");
    nodrix::make_record(
        m, "GateResult",
        {nodrix::field("solver"), nodrix::field("passed"), nodrix::field("severity"), nodrix::field("messages")},
        "Outcome of a resource pre-flight check.");

    // unit defaults to "MB", the unit that gate_solver_resources uses for every resource.
    nodrix::def_on_module(m, "_check_resource", &check_resource_entry, py::arg("resource_name"), py::arg("available"),
                          py::arg("required"), py::arg("unit") = "MB",
                          "(severity, line) of one resource: \"pass\" with an empty line, or \"warn\" with what is "
                          "short.");
    nodrix::def_on_module(m, "gate_solver_resources", &gate_solver_resources, py::arg("solver"),
                          py::arg("workspace") = py::none(), py::arg("hw") = py::none(),
                          "Vet the host (the snapshot `hw`, else one taken now) against the solver's declared "
                          "minimums. Advisory: `passed` is always true; severity \"warn\" with one line per finding.");
}

}  // namespace hostfit
