// write_run_record: the standalone USD record of one run, beside the twin and
// never composed into it.
#include "runledger.hpp"

#include "nodrix/args.hpp"
#include "nodrix/twin/attrwrite.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/twin/layeredit.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/status.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <climits>
#include <string_view>

namespace runledger {

namespace twin = nodrix::twin;
using nodrix::bound;
using nodrix::host_attr;
using nodrix::text_form;

namespace {

// The keys of the status a record write answers, beside its status.
constexpr std::string_view LAYER_KEY = "layer";
constexpr std::string_view ATTRIBUTES_WRITTEN_KEY = "attributes_written";
constexpr std::string_view REASON_KEY = "reason";

// `%f` adds microseconds, so two runs in the same second get different stamps and different record
// directories.
constexpr const char *STAMP_FORMAT = "%Y%m%dT%H%M%S%f";
constexpr const char *RECORD_FILE = "result.usda";

py::str run_stamp(py::handle run_time) { return run_time.attr("strftime")(STAMP_FORMAT); }

// The manoeuvre is only checked as text. `write_record` passes the domain here, and neither enters
// the id.
py::str make_run_id(py::handle manoeuvre, py::handle ts_utc) {
    nodrix::arg_str(manoeuvre, "manoeuvre");
    return py::str("run_" + nodrix::utf8(run_stamp(ts_utc)));
}

// A skipped write reports no layer and zero attributes, and carries whatever run id was known,
// which may be "".
py::dict skipped(const std::string &reason, py::object run_id) {
    return nodrix::status("skipped", {{REASON_KEY, py::str(reason)},
                                      {LAYER_KEY, py::none()},
                                      {nodrix::RUN_ID_KEY, std::move(run_id)},
                                      {ATTRIBUTES_WRITTEN_KEY, py::int_(0)}});
}

struct RunValue {
    const char *type_name;  // a member of Sdf.ValueTypeNames
    py::object value;
};

// How one scalar result entry is stored. Integers take 64 bits when 32 do not
// hold them; one beyond 64 bits has no integer type to go to (false). The raw
// C API reads every result of a record, which bench/bench_runledger_record.py
// measures.
bool run_value(py::handle value, RunValue &out) {
    // The bool test must come before the int test because a Python bool is an int subclass.
    // Otherwise True would be stored as Int 1.
    PyObject *v = value.ptr();
    if (PyBool_Check(v)) {
        out = {"Bool", py::bool_(v == Py_True)};
    } else if (PyLong_Check(v)) {
        int overflow = 0;
        // For example, 3000000000 exceeds `INT_MAX` and is stored as Int64. 2**64 sets `overflow`
        // and the entry is skipped.
        long long n = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow) return false;
        // -1 is a valid result, so only -1 with a pending error signals a failure.
        if (n == -1 && PyErr_Occurred()) throw py::error_already_set();
        out = {n >= INT_MIN && n <= INT_MAX ? "Int" : "Int64", py::int_(n)};
    } else if (PyFloat_Check(v)) {
        out = {"Double", py::float_(PyFloat_AS_DOUBLE(v))};
    } else {
        // Any other scalar is stored as its text form in a String attribute.
        out = {"String", py::str(text_form(value))};
    }
    return true;
}

struct RecordArgs {
    py::object usda_path;
    py::dict result;
    py::str domain;
    py::str solver;
    py::object provenance;
    py::object assumptions;
    py::object parameters;
    py::object timestamp;
    py::object run_id;
};

// None and an empty mapping both count as "nothing to write".
bool filled(py::handle mapping) { return !mapping.is_none() && py::len(mapping) > 0; }

// The run prim's attributes after the fixed ones; returns how many count.
int write_run_attributes(const RecordArgs &args, py::handle sdf, py::handle run_prim) {
    py::object value_types = sdf.attr("ValueTypeNames");
    auto create = [&](const std::string &name, const char *type_name) {
        return run_prim.attr("CreateAttribute")(name, value_types.attr(type_name));
    };

    int count = 0;
    for (const auto &[key, value] : nodrix::snapshot_items(args.result)) {
        if (!nodrix::is_scalar_value(value)) continue;
        // One entry that cannot be stored (a key that is no attribute name, a
        // value without a text form) must not cost the others.
        try {
            RunValue stored;
            if (!run_value(value, stored)) continue;
            // Each result entry becomes "<RUN_NS>:<key>".
            py::object attribute = create(std::string(twin::RUN_NS) + ":" + text_form(key), stored.type_name);
            if (py::bool_(attribute.attr("Set")(stored.value))) ++count;
        } catch (py::error_already_set &err) {
            // Only ordinary exceptions are absorbed per entry; interrupts still abort the write.
            if (!err.matches(PyExc_Exception)) throw;
        }
    }

    py::object extract_kpis = host_attr(host::extract_kpis);
    py::object get_domain_schema = host_attr(host::get_domain_schema);
    py::object schema = get_domain_schema(args.domain);
    // A falsy schema is replaced by an empty dict, so `get_or` falls back to an empty KPI map.
    if (!py::bool_(schema)) schema = py::dict();
    py::object found = extract_kpis(args.result, nodrix::get_or(schema, "kpis", py::dict()));
    for (const auto &[kpi, value] : nodrix::snapshot_items(found)) {
        // Unlike the result entries, these writes are outside any try. An error here propagates
        // out of the edit lambda.
        create(twin::RUN_KPI_PREFIX + text_form(kpi), "Double").attr("Set")(nodrix::float_value(value));
        ++count;
    }

    if (filled(args.provenance)) {
        py::dict selected;
        // Non-scalar provenance values are dropped before the attributes are written.
        for (const auto &[key, value] : nodrix::snapshot_items(py::reinterpret_borrow<py::dict>(args.provenance)))
            if (nodrix::is_scalar_value(value)) selected[key] = value;
        if (!selected.empty()) {
            nodrix::twin::write_provenance_attrs(sdf, run_prim, selected, twin::RUN_PROVENANCE_NS);
            count += static_cast<int>(selected.size());
        }
    }

    if (filled(args.parameters)) {
        py::object canonical_json = host_attr(host::canonical_json);
        // All parameters are stored as one String holding their canonical JSON.
        create(twin::RUN_PARAMETERS, "String").attr("Set")(canonical_json(args.parameters));
        ++count;
    }

    if (filled(args.assumptions)) {
        for (const auto &[name, entry] : nodrix::snapshot_items(py::reinterpret_borrow<py::dict>(args.assumptions))) {
            // Entries that are not dicts are skipped. A str value becomes a String attribute and
            // anything else a Double. The unit attribute is written only when the unit is truthy.
            if (!py::isinstance<py::dict>(entry)) continue;
            py::object value = nodrix::lookup(entry, "value");
            py::object unit = nodrix::get_or(entry, "unit", py::str(""));
            std::string stem = std::string(twin::RUN_ASSUMPTIONS_NS) + ":" + text_form(name);
            create(stem + ":value", py::isinstance<py::str>(value) ? "String" : "Double").attr("Set")(value);
            if (py::bool_(unit)) create(stem + ":unit", "String").attr("Set")(unit);
        }
    }
    return count;
}

py::dict write_record(py::handle m, const RecordArgs &args) {
    // With no root file there is no run id yet, so the skip reports "".
    py::object root_path = bound(m, "Path")(args.usda_path);
    if (!root_path.attr("exists")().cast<bool>())
        return skipped("root USD not found: " + nodrix::text_form(root_path), py::str(""));

    py::object usd = bound(m, "Usd");
    // The prim lives only as long as its stage.
    py::object root_stage = usd.attr("Stage").attr("Open")(py::str(root_path));
    py::object product_prim = root_stage.attr("GetDefaultPrim")();
    if (!py::bool_(product_prim) || !product_prim.attr("IsValid")().cast<bool>())
        return skipped("root stage has no defaultPrim", py::str(""));
    std::string product = nodrix::utf8(product_prim.attr("GetName")());

    py::object run_time = args.timestamp;
    // None or a falsy timestamp becomes the current instant in UTC, and that instant drives the
    // id, the stamp and the directory.
    if (run_time.is_none() || !py::bool_(run_time)) run_time = bound(m, "datetime").attr("now")(bound(m, "UTC"));
    py::object run_id = args.run_id;
    // Only a missing or empty run id is generated. A given id is used as-is, even when it is no
    // valid prim name.
    if (run_id.is_none() || py::len(run_id) == 0) run_id = make_run_id(args.domain, run_time);

    py::object run_dir = host_attr(host::run_dir);
    // The record directory comes from `run_dir` for the root's folder, the solver and the stamp.
    // The same solver and stamp therefore land on the same `result.usda`.
    py::object directory = run_dir(root_path.attr("parent"), args.solver, py::arg("timestamp") = run_stamp(run_time));
    py::str record_path(nodrix::path_join(directory, RECORD_FILE));

    py::object layer_type = bound(m, "Sdf").attr("Layer");
    // An existing record is reopened and then cleared below; a new one is created.
    py::object layer = bound(m, "Path")(record_path).attr("exists")().cast<bool>()
                           ? layer_type.attr("FindOrOpen")(record_path)
                           : layer_type.attr("CreateNew")(record_path);
    if (layer.is_none()) return skipped("cannot open/create layer " + nodrix::utf8(record_path), run_id);

    int count = nodrix::twin::edit_then_save(layer, [&] {
        // The same stamp again rewrites the record whole: the last write wins.
        layer.attr("Clear")();
        // The stage is opened on the cleared layer, so the record is rebuilt from the product prim
        // down.
        py::object stage = usd.attr("Stage").attr("Open")(layer);
        std::string product_path = "/" + product;
        std::string runs_path = product_path + "/SimulationRuns";
        // The product prim is defined as an Xform named after the root's default prim, with a
        // `SimulationRuns` Scope under it.
        bound(m, "UsdGeom").attr("Xform").attr("Define")(stage, product_path);
        py::object runs_prim = stage.attr("DefinePrim")(runs_path, "Scope");
        // One child of SimulationRuns: a run id that is no prim name ("a/b")
        // gives an empty path, which USD refuses, instead of nested prims.
        py::object run_path = runs_prim.attr("GetPath")().attr("AppendChild")(run_id);
        py::object run_prim = stage.attr("DefinePrim")(run_path, "Scope");

        py::object sdf = bound(m, "Sdf");
        py::object string_type = sdf.attr("ValueTypeNames").attr("String");
        // The fixed string attributes are written before the counted ones and add nothing to the
        // returned count.
        auto write_fixed = [&](const char *name, py::handle value) {
            run_prim.attr("CreateAttribute")(name, string_type).attr("Set")(value);
        };
        write_fixed(twin::RUN_DOMAIN, args.domain);
        write_fixed(twin::RUN_SOLVER, args.solver);
        write_fixed(twin::RUN_TIMESTAMP, run_time.attr("isoformat")());
        // `local_iso` and `local_zone_name` are called through the module attributes, so rebinding
        // them on the module changes these stamps.
        write_fixed(twin::RUN_TIMESTAMP_LOCAL, bound(m, "local_iso")(run_time));
        write_fixed(twin::RUN_TIMESTAMP_ZONE, bound(m, "local_zone_name")(run_time));

        return write_run_attributes(args, sdf, run_prim);
    });

    // `count` is what the edit lambda returned, i.e. the result of `write_run_attributes`.
    return nodrix::status(
        "written", {{LAYER_KEY, record_path}, {nodrix::RUN_ID_KEY, run_id}, {ATTRIBUTES_WRITTEN_KEY, py::int_(count)}});
}

// Every argument is type-checked before any file is touched. `usda_path` and `timestamp` are taken
// as given.
py::dict write_run_record(py::handle m, py::object usda_path, py::handle result, py::handle domain, py::handle solver,
                          py::handle provenance, py::handle assumptions, py::handle parameters, py::object timestamp,
                          py::handle run_id) {
    RecordArgs args;
    args.usda_path = std::move(usda_path);
    args.result = nodrix::arg_dict(result, "result");
    args.domain = nodrix::arg_str(domain, "domain");
    args.solver = nodrix::arg_str(solver, "solver");
    args.provenance = nodrix::arg_dict_or_none(provenance, "provenance");
    args.assumptions = nodrix::arg_dict_or_none(assumptions, "assumptions");
    args.parameters = nodrix::arg_dict_or_none(parameters, "parameters");
    args.timestamp = std::move(timestamp);
    args.run_id = nodrix::arg_str_or_none(run_id, "run_id");
    return write_record(m, args);
}

}  // namespace

// Exposes the id rule so callers can predict the id a record write will generate.
void register_record(py::module_ &m) {
    m.def("_make_run_id", &make_run_id, py::arg("manoeuvre"), py::arg("ts_utc"),
          "\"run_\" and the instant formatted \"%Y%m%dT%H%M%S%f\"; the manoeuvre does not enter the id.");

    nodrix::def_on_module(m, "write_run_record", &write_run_record, py::arg("usda_path"), py::arg("result"),
                          py::arg("domain"), py::arg("solver"), py::arg("provenance") = py::none(),
                          py::arg("assumptions") = py::none(), py::arg("parameters") = py::none(),
                          py::arg("timestamp") = py::none(), py::arg("run_id") = py::none(),
                          "Write the run's standalone record result.usda in the run store's directory for the product, "
                          "the solver and the run stamp: stamps, scalar results, KPIs, provenance, parameters and "
                          "assumptions. Returns the record's status mapping.");
}

}  // namespace runledger
