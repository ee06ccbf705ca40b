// Shared declarations of the twin model's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace twinstage {
namespace py = pybind11;

void register_scan(py::module_ &m);
void register_layers(py::module_ &m);
void register_history_line(py::module_ &m);
void register_provenance(py::module_ &m);
void register_targets(py::module_ &m);
void register_results(py::module_ &m);
void register_history_read(py::module_ &m);
void register_clean(py::module_ &m);
void register_baseline(py::module_ &m);
void register_peers(py::module_ &m);
void register_diff(py::module_ &m);

// The stem of a sublayer path: its file name up to the first ".".
std::string layer_stem(std::string_view path);

// Where peer layers are imported to, as the root's sublayer list names them.
inline constexpr std::string_view IMPORTED_LAYER_DIR = "layers/imported/";

// The sublayer of the stage's root layer whose stem is `name`, or None.
py::object find_layer_by_name(py::handle m, py::handle stage, py::handle name);

// The sublayer of the stage's root layer whose stem is `name`, else the root layer.
py::object layer_or_root(py::handle m, py::handle stage, py::handle name);

// The layer that results and history are written to: the prototype sublayer,
// else the stage's root layer.
py::object result_layer(py::handle m, py::handle stage);

// The result layer and its PrimSpec for the stage's default prim; both null when
// the default prim is not valid or the layer holds no PrimSpec for it.
struct ResultSpec {
    py::object layer;
    py::object prim_spec;
};
ResultSpec result_prim_spec(py::handle m, py::handle stage);

// A copy of the lines a PrimSpec's string-array attribute holds in this
// layer; empty when the attribute or its value is absent.
py::list layer_lines(py::handle prim_spec, const char *name);

// The PrimSpec's string-array AttributeSpec `name`, created when absent.
py::object string_array_spec(py::handle m, py::handle prim_spec, const char *name);

// A wall-clock time without zone, packed so that ordering the numbers orders
// the times; EARLIEST is the host's minimum date-time.
using WallClock = long long;
constexpr WallClock wall_clock(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return ((((((static_cast<long long>(year) * 13 + month) * 32 + day) * 24 + hour) * 60 + minute) * 60 + second) *
            1000000) +
           microsecond;
}
constexpr WallClock EARLIEST = wall_clock(1, 1, 1, 0, 0, 0, 0);
bool valid_date(int year, int month, int day);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long days_from_civil(int year, int month, int day);
void civil_from_days(long long days, int &year, int &month, int &day);

// The leading stamp of a history line in the form the writers use
// (YYYY-MM-DDTHH:MM:SS[.ffffff][+HH:MM]), as wall-clock time with the offset
// dropped; false for any other text, which the caller then reads the slow way.
bool canonical_stamp(std::string_view text, WallClock &out);

// The legacy stamp "YYYYMMDDTHHMMSS" at the start of a text (anything may
// follow; the digits may be any decimal digits): false when the text does not
// start that way, else true with `out` the time or EARLIEST for an impossible date.
bool legacy_stamp(std::string_view text, WallClock &out);

// The calendar date that leads a history line ("YYYY-MM-DD", or the legacy
// "YYYYMMDD" written with hyphens), empty when the line starts with neither.
std::string entry_date(std::string_view line);

// The flat attribute mapping of a prim (every entry but usd_file/_design_keys).
py::dict scan_prim_attributes(py::handle prim);

// The history line of one results save; the arguments are checked as the
// host's _build_history_entry checks them.
py::str build_history_entry(py::handle m, py::handle now, py::handle ts_dt, py::handle history_pfx,
                            py::handle kpi_map, py::handle kpis, py::handle solver, py::handle extra_meta,
                            py::handle parameters, py::handle provenance);

// What a design-intent save shares with each KPI it derives.
struct TargetSave {
    py::object sdf;
    py::object prim_spec;  // the product PrimSpec of the target layer
    py::object double_type;
    py::object string_type;
    std::string image;  // the run's solver image, "" when it has none
    bool only_missing;
    bool converged;
};

// The run's solver image from its provenance, "" when there is none.
std::string run_image(py::handle provenance);

// Derive one KPI's target range and origin marker; false when a refresh skips it.
bool derive_kpi_target(const TargetSave &save, py::handle kpi_key, py::handle kpi_def, py::handle value);

// The numeric design parameters as nodrix:product:<name> Doubles.
void write_design_params(const TargetSave &save, py::handle product_params);

}  // namespace twinstage
