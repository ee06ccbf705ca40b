// Gate rows and the range check: the building blocks every report shares.
#include "kpijudge.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/callargs.hpp"
#include "nodrix/textform.hpp"

#include <array>

namespace kpijudge {

using nodrix::utf8;

namespace {

// Row keys, interned once: a report builds hundreds of rows.
struct RowKeys {
    PyObject *req_id, *domain, *kpi, *passed, *value, *target_min, *target_nominal, *target_max, *description,
        *status, *message;
};

const RowKeys &row_keys() {
    // Kept for the life of the process: the interpreter may finalise before
    // static destructors run.
    static const RowKeys keys{
        PyUnicode_InternFromString("req_id"),         PyUnicode_InternFromString("domain"),
        PyUnicode_InternFromString("kpi"),            PyUnicode_InternFromString("passed"),
        PyUnicode_InternFromString("value"),          PyUnicode_InternFromString("target_min"),
        PyUnicode_InternFromString("target_nominal"), PyUnicode_InternFromString("target_max"),
        PyUnicode_InternFromString("description"),    PyUnicode_InternFromString("status"),
        PyUnicode_InternFromString("message")};
    return keys;
}

constexpr std::array<std::string_view, 8> STATUSES = {PASS,         WARN,    FAIL,   NO_TARGET, NOT_RUN,
                                                      INCONCLUSIVE, SKIPPED, UNKNOWN};

void set(py::dict &row, PyObject *key, py::handle value) {
    if (PyDict_SetItem(row.ptr(), key, value.ptr()) < 0) throw py::error_already_set();
}

py::object number_or_none(const std::optional<double> &v) {
    return v ? py::reinterpret_steal<py::object>(PyFloat_FromDouble(*v)) : py::none();
}

// "KPI-" and the key upper-cased as the host's str.upper() does; ASCII keys,
// the usual case, without a call back into the host.
py::str requirement_id(py::handle kpi_key) {
    if (PyUnicode_IS_ASCII(kpi_key.ptr())) {
        std::string id = "KPI-" + utf8(kpi_key);
        for (size_t i = 4; i < id.size(); ++i)
            if (id[i] >= 'a' && id[i] <= 'z') id[i] = static_cast<char>(id[i] - 'a' + 'A');
        return py::str(id);
    }
    return py::str("KPI-") + py::str(kpi_key.attr("upper")());
}

// A value as format(v, ".4f") writes it; what that format refuses raises its own error.
std::string fixed4(py::handle v) {
    if (PyFloat_Check(v.ptr())) return nodrix::format_fixed(PyFloat_AS_DOUBLE(v.ptr()), 4);
    if (PyLong_Check(v.ptr())) {
        double d = PyLong_AsDouble(v.ptr());
        if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
        return nodrix::format_fixed(d, 4);
    }
    return utf8(py::module_::import("builtins").attr("format")(v, ".4f"));
}

std::optional<std::string> fixed4_or_none(py::handle v) {
    if (v.is_none()) return std::nullopt;
    return fixed4(v);
}

// A row's "message": text or None; anything else is a broken row.
py::object row_message(const py::dict &row) {
    py::object message = row.attr("get")("message");
    if (!message.is_none() && !PyUnicode_Check(message.ptr())) {
        std::string got = utf8(py::type::handle_of(message).attr("__name__"));
        PyErr_Format(PyExc_TypeError, "Expected str, got %.200s", got.c_str());
        throw py::error_already_set();
    }
    return message;
}

bool non_empty_text(py::handle value) { return !value.is_none() && PyUnicode_GET_LENGTH(value.ptr()) > 0; }

bool is_status(py::handle status, std::string_view word) {
    return PyUnicode_Check(status.ptr()) && utf8(status) == word;
}

py::tuple evaluate_range(py::handle value, py::handle t_min, py::handle t_nom, py::handle t_max,
                         py::handle direction) {
    double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    Thresholds t{threshold_arg(t_min, "t_min"), threshold_arg(t_nom, "t_nom"), threshold_arg(t_max, "t_max")};
    std::string word = utf8(nodrix::arg_str(direction, "direction"));
    Verdict verdict = range_verdict(v, t, direction_named(word));
    return py::make_tuple(py::bool_(verdict.passed), status_text(verdict.status));
}

py::dict make_gate(py::handle m, const py::args &args, const py::kwargs &kwargs) {
    static const nodrix::CallShape shape{
        "_make_gate",
        {"kpi_key", "domain", "value", "passed", "t_min", "t_nom", "t_max", "status", "message"},
        4,
        4};
    std::vector<py::object> a = nodrix::bind_call(shape, args, kwargs);
    auto given = [&](size_t i) -> py::handle { return a[i] ? py::handle(a[i]) : py::handle(Py_None); };

    nodrix::arg_str(a[0], "kpi_key");
    nodrix::arg_str(a[1], "domain");
    threshold_arg(a[2], "value");
    if (!a[3].is_none() && !PyBool_Check(a[3].ptr())) nodrix::raise_arg_type("passed", "bool", a[3]);
    Thresholds t{threshold_arg(given(4), "t_min"), threshold_arg(given(5), "t_nom"), threshold_arg(given(6), "t_max")};
    py::handle status = a[7] ? nodrix::arg_str(a[7], "status") : status_text(UNKNOWN);
    nodrix::arg_str_or_none(given(8), "message");
    return make_row(nodrix::bound(m, "get_kpi_display_name"), a[0], a[1], a[2], a[3], t, status, given(8));
}

py::str coverage_reason_of(py::handle g) {
    py::dict row = nodrix::arg_dict(g, "g");
    py::object status = row["status"];
    if (is_status(status, SKIPPED)) {
        py::object message = row_message(row);
        if (non_empty_text(message)) return message;
    }
    return py::str(PyUnicode_Check(status.ptr()) ? std::string(coverage_reason(utf8(status))) : std::string());
}

}  // namespace

std::optional<double> threshold_arg(py::handle value, const char *name) {
    if (value.is_none()) return std::nullopt;
    if (!PyFloat_Check(value.ptr())) nodrix::raise_arg_type(name, "float", value);
    return PyFloat_AS_DOUBLE(value.ptr());
}

py::handle status_text(std::string_view status) {
    static const std::array<PyObject *, STATUSES.size()> texts = [] {
        std::array<PyObject *, STATUSES.size()> made{};
        for (size_t i = 0; i < STATUSES.size(); ++i)
            made[i] = PyUnicode_FromStringAndSize(STATUSES[i].data(), static_cast<Py_ssize_t>(STATUSES[i].size()));
        return made;
    }();
    for (size_t i = 0; i < STATUSES.size(); ++i)
        if (STATUSES[i] == status) return texts[i];
    throw std::logic_error("no such gate status");
}

py::handle unknown_domain() {
    static PyObject *text = PyUnicode_InternFromString("unknown");
    return text;
}

py::dict make_row(py::handle describe, py::handle kpi_key, py::handle domain, py::handle value, py::handle passed,
                  const Thresholds &t, py::handle status, py::handle message) {
    const RowKeys &k = row_keys();
    py::dict row;
    set(row, k.req_id, requirement_id(kpi_key));
    set(row, k.domain, domain);
    set(row, k.kpi, kpi_key);
    set(row, k.passed, passed);
    set(row, k.value, value);
    set(row, k.target_min, number_or_none(t.min));
    set(row, k.target_nominal, number_or_none(t.nominal));
    set(row, k.target_max, number_or_none(t.max));
    PyObject *description = PyObject_CallOneArg(describe.ptr(), kpi_key.ptr());
    if (!description) throw py::error_already_set();
    set(row, k.description, py::reinterpret_steal<py::object>(description));
    set(row, k.status, status);
    if (non_empty_text(message)) set(row, k.message, message);
    return row;
}

py::str gate_message(py::handle g) {
    py::dict row = nodrix::arg_dict(g, "g");
    py::object value = row["value"];
    py::object status = row["status"];
    py::object get = row.attr("get");
    py::object lower = get("target_min"), nominal = get("target_nominal"), upper = get("target_max");
    if (value.is_none()) {
        if (is_status(status, SKIPPED)) {
            py::object message = row_message(row);
            if (non_empty_text(message)) return message;
        }
        return py::str(not_run_line(nodrix::text_form(row["kpi"])));
    }
    return py::str(gate_line(nodrix::text_form(row["kpi"]), fixed4(value), fixed4_or_none(lower),
                             fixed4_or_none(nominal), fixed4_or_none(upper), nodrix::text_form(status)));
}

void register_rows(py::module_ &m) {
    m.def("_evaluate_range", &evaluate_range, py::arg("value"), py::arg("t_min"), py::arg("t_nom"), py::arg("t_max"),
          py::arg("direction"),
          "(passed, status) of one KPI value against its thresholds under the KPI's direction: "
          "(False, 'NO_TARGET') without bounds, else 'PASS', 'WARN' or 'FAIL'. Comparisons are strict.");
    nodrix::def_on_module(
        m, "_make_gate", &make_gate,
        "_make_gate(kpi_key, domain, value, passed, *, t_min=None, t_nom=None, t_max=None, status='UNKNOWN', "
        "message=None)\n\nOne gate row, its description the registry's display name of the KPI; 'message' only "
        "when non-empty.");
    m.def("_gate_message", &gate_message, py::arg("g"),
          "The row as one line: 'kpi=value range [min, max] (nominal n) \u2192 STATUS', the skip reason of a "
          "skipped row, or 'kpi: not run' for a row without a value.");
    m.def("_coverage_reason", &coverage_reason_of, py::arg("g"),
          "Why the row carries its status: the skip reason, 'no matching KPI in solver results', "
          "'run not converged \u2014 results not gateable', or '' for a gated row.");
}

}  // namespace kpijudge
