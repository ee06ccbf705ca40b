// Gate rows and the range check: the building blocks every report shares.
#include "kpijudge.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/callargs.hpp"
#include "nodrix/gate/words.hpp"
#include "nodrix/status.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"

#include <array>

namespace kpijudge {

using nodrix::utf8;

namespace {

// Row keys, interned once: a report builds hundreds of rows.
struct RowKeys {
    // Each field holds an interned host string that the static in row_keys keeps for the whole
    // process. The message key is not among the ten keys that make_row copies; a row gets it only
    // when its message is non-empty.
    PyObject *req_id, *domain, *kpi, *passed, *value, *target_min, *target_nominal, *target_max, *description, *status,
        *message;
};

// The function-local static builds the keys on the first call only, so every later call returns
// the same objects without interning again.
const RowKeys &row_keys() {
    using nodrix::interned;
    namespace gate = nodrix::gate;
    static const RowKeys keys{
        interned(gate::REQ_ID_KEY),         interned(gate::DOMAIN_KEY),     interned(gate::KPI_KEY),
        interned(gate::PASSED_KEY),         interned(gate::VALUE_KEY),      interned(gate::TARGET_MIN_KEY),
        interned(gate::TARGET_NOMINAL_KEY), interned(gate::TARGET_MAX_KEY), interned(gate::DESCRIPTION_KEY),
        interned(nodrix::STATUS_KEY),       interned(gate::MESSAGE_KEY)};
    return keys;
}

// One interned host text per Status.
using StatusTexts = std::array<PyObject *, STATUS_COUNT>;

// Calls text once for each index from 0 to STATUS_COUNT-1, so text must accept every Status; index
// 3, for example, is Status::no_target. The returned array is kept as a static by status_text and
// reason_text.
template <typename Text>
StatusTexts texts_by_status(Text text) {
    StatusTexts made{};
    for (size_t i = 0; i < made.size(); ++i) made[i] = nodrix::interned(text(static_cast<Status>(i)));
    return made;
}

// Rows are made with the raw C API: a report makes hundreds
// (bench/bench_kpijudge_gates.py).
void set(py::dict &row, PyObject *key, py::handle value) {
    // PyDict_SetItem takes its own references to key and value, so the caller keeps its handles. A
    // negative result leaves the host error set, and that error is rethrown here.
    if (PyDict_SetItem(row.ptr(), key, value.ptr()) < 0) throw py::error_already_set();
}

// "KPI-" and the key upper-cased as the host's str.upper() does.
py::str requirement_id(py::handle kpi_key) { return nodrix::upper_text(kpi_key, "KPI-"); }

// A value as format(v, ".4f") writes it; what that format refuses raises its own error.
std::string fixed4(py::handle v) { return nodrix::fixed_form(v, 4); }

// None gives an empty optional, which gate_line reads as a missing bound; any other value goes
// through fixed4 and may raise.
std::optional<std::string> fixed4_or_none(py::handle v) {
    if (v.is_none()) return std::nullopt;
    return fixed4(v);
}

// A row's "message": text or None; anything else is a broken row.
py::object row_message(const py::dict &row) {
    // Only None or a str gets past the check below, which lets non_empty_text read the length of
    // the result without checking its type.
    py::object message = nodrix::lookup(row, py::handle(row_keys().message));
    if (!message.is_none() && !PyUnicode_Check(message.ptr())) nodrix::raise_result_type("str", message);
    return message;
}

// Precondition: value is None or a str, because PyUnicode_GET_LENGTH does no type check of its
// own. An empty str counts as no message.
bool non_empty_text(py::handle value) { return !value.is_none() && PyUnicode_GET_LENGTH(value.ptr()) > 0; }

// A skipped row's own non-empty message: both its reason and its line.
std::optional<py::object> skip_message(const py::dict &row, py::handle status) {
    // status_of gives an empty optional for non-text or unknown statuses, and that compares
    // unequal to skipped, so only a row whose status is exactly the skipped word goes on to the
    // message check.
    if (status_of(status) != Status::skipped) return std::nullopt;
    py::object message = row_message(row);
    if (!non_empty_text(message)) return std::nullopt;
    return message;
}

// Example: value 5.0, t_min None, t_nom 3.0, t_max 6.0 under the minimizing direction. 5.0 is not
// above 6.0 but is above 3.0, and a max exists, so the result is (True, the warn word). The value
// goes through the host's float coercion, while thresholds must be floats.
py::tuple evaluate_range(py::handle value, py::handle t_min, py::handle t_nom, py::handle t_max, py::handle direction) {
    // The host's own float coercion, with its error for what is no real number.
    double v = PyFloat_AsDouble(value.ptr());
    // -1.0 is also an ordinary value, so only a pending host error marks a failure.
    if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
    // Each threshold must be None or a float, and they are checked in min, nominal, max order, so
    // the first bad one is the one named in the error.
    Thresholds t{threshold_arg(t_min, "t_min"), threshold_arg(t_nom, "t_nom"), threshold_arg(t_max, "t_max")};
    std::string word = utf8(nodrix::arg_str(direction, "direction"));
    Verdict verdict = range_verdict(v, t, direction_named(word));
    return py::make_tuple(py::bool_(verdict.passed), status_text(verdict.status));
}

// Every argument is checked in parameter order before any row is built, so a call with two bad
// arguments reports the first. The registered signature makes everything after passed
// keyword-only.
py::dict make_gate(py::handle m, const py::args &args, const py::kwargs &kwargs) {
    static const nodrix::CallShape shape{
        "_make_gate", {"kpi_key", "domain", "value", "passed", "t_min", "t_nom", "t_max", "status", "message"}, 4, 4};
    std::vector<py::object> a = nodrix::bind_call(shape, args, kwargs);
    // An omitted optional parameter arrives as a null object; given turns it into None, so the
    // checks below see the default.
    auto given = [&](size_t i) -> py::handle { return a[i] ? py::handle(a[i]) : py::handle(Py_None); };

    // These results are discarded: the calls only raise on a wrong type.
    nodrix::arg_str(a[0], "kpi_key");
    nodrix::arg_str(a[1], "domain");
    threshold_arg(a[2], "value");
    // passed must be None or a real bool; an int such as 1 is refused.
    if (!a[3].is_none() && !PyBool_Check(a[3].ptr())) nodrix::raise_arg_type("passed", "bool", a[3]);
    RowThresholds t = row_thresholds(given(4), given(5), given(6));
    // An omitted status becomes the interned unknown word. A given status must be str but need not
    // name a known Status.
    py::handle status = a[7] ? nodrix::arg_str(a[7], "status") : status_text(Status::unknown);
    nodrix::arg_str_or_none(given(8), "message");
    // The module's get_kpi_display_name, as nodrix::bound yields it, becomes the describe callable
    // that fills the row's description.
    return make_row(nodrix::bound(m, "get_kpi_display_name"), a[0], a[1], a[2], a[3], t, status, given(8));
}

// A missing status key raises. A skipped row with a non-empty message returns that message. Any
// other row returns the reason text of its status, with a non-text or unknown status read as
// Status::unknown.
py::str coverage_reason_of(py::handle g) {
    py::dict row = nodrix::arg_dict(g, "g");
    py::object status = row[py::handle(row_keys().status)];
    if (std::optional<py::object> message = skip_message(row, status)) return *message;
    return py::reinterpret_borrow<py::str>(reason_text(status_of(status).value_or(Status::unknown)));
}

}  // namespace

// Float subclasses pass; an int such as 3 raises a type error naming float.
std::optional<double> threshold_arg(py::handle value, const char *name) {
    if (value.is_none()) return std::nullopt;
    if (!PyFloat_Check(value.ptr())) nodrix::raise_arg_type(name, "float", value);
    return PyFloat_AS_DOUBLE(value.ptr());
}

// Returns both the doubles used for judging and the host objects the row stores. An exact float
// object is reused as it is, while a float subclass is rebuilt from its value through
// float_or_none.
RowThresholds row_thresholds(py::handle t_min, py::handle t_nom, py::handle t_max) {
    // A float the row can hold as it is; a float subclass is stored as a plain float.
    auto shown = [](py::handle given, const std::optional<double> &v) -> py::object {
        if (PyFloat_CheckExact(given.ptr())) return py::reinterpret_borrow<py::object>(given);
        return nodrix::float_or_none(v);
    };
    Thresholds values{threshold_arg(t_min, "t_min"), threshold_arg(t_nom, "t_nom"), threshold_arg(t_max, "t_max")};
    return {values, shown(t_min, values.min), shown(t_nom, values.nominal), shown(t_max, values.max)};
}

// For thresholds computed in C++, each stored object is built anew by float_or_none.
RowThresholds row_thresholds(const Thresholds &values) {
    return {values, nodrix::float_or_none(values.min), nodrix::float_or_none(values.nominal),
            nodrix::float_or_none(values.max)};
}

// A non-text status gives an empty optional rather than an error, so callers treat it like an
// unrecognised word.
std::optional<Status> status_of(py::handle status) {
    if (!PyUnicode_Check(status.ptr())) return std::nullopt;
    return status_named(utf8(status));
}

// Returns a borrowed handle to an interned string that the static table holds for the process, so
// callers do not manage its reference.
py::handle status_text(Status status) {
    static const StatusTexts texts = texts_by_status(&word);
    return texts[static_cast<size_t>(status)];
}

// Uses the same kind of lazily built table as status_text, filled from coverage_reason.
py::handle reason_text(Status status) {
    static const StatusTexts texts = texts_by_status(&coverage_reason);
    return texts[static_cast<size_t>(status)];
}

// Interned on the first call and kept for the process.
py::handle unknown_domain() {
    static PyObject *text = nodrix::interned(nodrix::gate::UNKNOWN_DOMAIN);
    return text;
}

// The key order is fixed by the shape dict: req_id, domain, kpi, passed, value, the three targets,
// description, status, then message only when it is non-empty. If describe raises, no row is
// returned.
py::dict make_row(py::handle describe, py::handle kpi_key, py::handle domain, py::handle value, py::handle passed,
                  const RowThresholds &t, py::handle status, py::handle message) {
    const RowKeys &k = row_keys();
    // Ten keys in their order, values replaced below: a copy of a full dict
    // costs less than growing an empty one.
    static PyObject *shape = [&k] {
        // The lambda runs once, on the first call, and the shape dict is kept for the process.
        PyObject *made = PyDict_New();
        for (PyObject *key : {k.req_id, k.domain, k.kpi, k.passed, k.value, k.target_min, k.target_nominal,
                              k.target_max, k.description, k.status})
            PyDict_SetItem(made, key, Py_None);
        return made;
    }();
    // PyDict_Copy returns a new reference, which reinterpret_steal takes over; null means the copy
    // failed and a host error is set.
    py::dict row = py::reinterpret_steal<py::dict>(PyDict_Copy(shape));
    if (!row) throw py::error_already_set();
    set(row, k.req_id, requirement_id(kpi_key));
    set(row, k.domain, domain);
    set(row, k.kpi, kpi_key);
    set(row, k.passed, passed);
    set(row, k.value, value);
    set(row, k.target_min, t.min);
    set(row, k.target_nominal, t.nominal);
    set(row, k.target_max, t.max);
    // On success this is a new reference, taken over below; null means describe raised.
    PyObject *description = PyObject_CallOneArg(describe.ptr(), kpi_key.ptr());
    if (!description) throw py::error_already_set();
    set(row, k.description, py::reinterpret_steal<py::object>(description));
    set(row, k.status, status);
    // A None or empty message adds no key, so the row keeps its ten keys.
    if (non_empty_text(message)) set(row, k.message, message);
    return row;
}

// The value, status and kpi keys are read by item access and raise if they are missing; the three
// targets go through lookup.
py::str gate_message(py::handle g) {
    const RowKeys &k = row_keys();
    py::dict row = nodrix::arg_dict(g, "g");
    py::object value = row[py::handle(k.value)];
    py::object status = row[py::handle(k.status)];
    py::object lower = nodrix::lookup(row, py::handle(k.target_min));
    py::object nominal = nodrix::lookup(row, py::handle(k.target_nominal));
    py::object upper = nodrix::lookup(row, py::handle(k.target_max));
    // With no value, a skipped row's non-empty message is returned unchanged; otherwise a kpi
    // whose text form is "drag" gives "drag: not run".
    if (value.is_none()) {
        if (std::optional<py::object> message = skip_message(row, status)) return *message;
        return py::str(not_run_line(nodrix::text_form(row[py::handle(k.kpi)])));
    }
    // In the order the line reads: a value whose formatting changes the row
    // must not change which error, or which text, comes out.
    std::string kpi = nodrix::text_form(row[py::handle(k.kpi)]);
    // Example: kpi "cd", value 0.3, no min, nominal 0.28, max 0.3 gives "cd=0.3000 ≤ 0.3000
    // (nominal 0.2800) → " followed by the status text.
    std::string shown = fixed4(value);
    std::optional<std::string> low = fixed4_or_none(lower), mid = fixed4_or_none(nominal), high = fixed4_or_none(upper);
    return py::str(gate_line(kpi, shown, low, mid, high, nodrix::text_form(status)));
}

void register_rows(py::module_ &m) {
    m.def("_evaluate_range", &evaluate_range, py::arg("value"), py::arg("t_min"), py::arg("t_nom"), py::arg("t_max"),
          py::arg("direction"),
          "(passed, status) of one KPI value against its thresholds under the KPI's direction: "
          "(False, 'NO_TARGET') without bounds, else 'PASS', 'WARN' or 'FAIL'. Comparisons are strict.");
    // _make_gate receives the module handle as its first parameter and uses it to reach
    // get_kpi_display_name.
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
