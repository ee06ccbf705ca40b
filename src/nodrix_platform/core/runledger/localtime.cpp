// local_iso and local_zone_name: where and when the writing machine thought it was.
#include "runledger.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/closing.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/timetext.hpp"

namespace runledger {

using nodrix::bound;
using nodrix::host_attr;

namespace {

// `astimezone()` with no argument converts to the host's local zone. A naive datetime is taken to
// be local time already.
py::object local_iso(py::object ts_utc) { return ts_utc.attr("astimezone")().attr("isoformat")(); }

// A zone label counts only when the host's IANA database can build a zone for it.
bool resolves(py::handle name) {
    // The argument check runs before the zone database is touched.
    nodrix::arg_str(name, "name");
    py::object zone_info = host_attr(host::zoneinfo_zone_info);
    try {
        zone_info(name);
        return true;
    } catch (py::error_already_set &err) {
        // Any ordinary exception from `ZoneInfo` (unknown or malformed key) means "not a zone".
        // `KeyboardInterrupt` and `SystemExit` still propagate.
        if (err.matches(PyExc_Exception)) return false;
        throw;
    }
}

py::object zone_from_environment() {
    py::object tz = nodrix::lookup(host_attr(host::os_environ), "TZ");
    // An unset or empty TZ, or one that does not resolve, falls through to the next source.
    if (!tz.is_none() && py::len(tz) > 0 && resolves(tz)) return tz;
    return py::none();
}

py::object zone_from_etc_timezone(py::handle m) {
    py::object candidate = py::str("");
    try {
        py::object open = host_attr(host::builtins_open);
        // The path is read from the module attribute, so rebinding `_ETC_TIMEZONE` redirects the
        // lookup.
        py::object file = open(bound(m, "_ETC_TIMEZONE"), "r", py::arg("encoding") = "utf-8");
        nodrix::Closing closing(file);
        candidate = file.attr("read")().attr("strip")();
        closing.close();
    } catch (py::error_already_set &err) {
        // Only `OSError` (missing or unreadable file) is swallowed. A decoding failure is a
        // `ValueError` and propagates.
        if (!err.matches(PyExc_OSError)) throw;
    }
    if (py::len(candidate) > 0 && resolves(candidate)) return candidate;
    return py::none();
}

py::object zone_from_etc_localtime(py::handle m) {
    try {
        py::object target = bound(m, "Path")(bound(m, "_ETC_LOCALTIME")).attr("resolve")();
        std::string text = nodrix::text_form(target);
        const std::string marker = "/zoneinfo/";
        // Uses the first "/zoneinfo/" in the resolved link target: ".../zoneinfo/Europe/Berlin"
        // gives "Europe/Berlin".
        size_t at = text.find(marker);
        if (at == std::string::npos) return py::none();
        py::str candidate(text.substr(at + marker.size()));
        if (resolves(candidate)) return candidate;
    } catch (py::error_already_set &err) {
        // Any ordinary exception, including from `resolve` or the text form, just means this
        // source gives no label.
        if (!err.matches(PyExc_Exception)) throw;
    }
    return py::none();
}

py::object local_zone_name(py::handle m, py::object ts_utc) {
    // The braced list evaluates all three sources before the loop. Both files are therefore read
    // even when TZ already resolves, and the first non-None label wins.
    for (py::object label : {zone_from_environment(), zone_from_etc_timezone(m), zone_from_etc_localtime(m)}) {
        if (!label.is_none()) return label;
    }

    py::object instant = ts_utc;
    // A falsy `ts_utc` (None by default) falls back to the current instant in UTC.
    if (!py::bool_(ts_utc)) instant = bound(m, "datetime").attr("now")(bound(m, "UTC"));
    py::object local = instant.attr("astimezone")();
    py::object abbreviation = local.attr("tzname")();
    // An empty abbreviation is skipped like None.
    if (!abbreviation.is_none() && py::bool_(abbreviation)) return abbreviation;

    py::object offset = local.attr("utcoffset")();
    // No offset at all is reported as "UTC" rather than "+00:00".
    if (offset.is_none()) return py::str("UTC");
    return py::str(nodrix::utc_offset_text(offset.attr("total_seconds")().cast<double>()));
}

}  // namespace

// The file paths are module attributes so the zone sources read them at each call.
void register_localtime(py::module_ &m) {
    m.attr("_ETC_TIMEZONE") = "/etc/timezone";
    m.attr("_ETC_LOCALTIME") = "/etc/localtime";

    m.def("local_iso", &local_iso, py::arg("ts_utc"),
          "The instant as the host's local wall-clock time in ISO 8601 with its UTC offset.");

    nodrix::def_on_module(m, "local_zone_name", &local_zone_name, py::arg("ts_utc") = py::none(),
                          "The writer's time-zone label: an IANA name (TZ, /etc/timezone, the /etc/localtime link), "
                          "else the platform's abbreviation at the instant, else \"UTC\", else the offset as +HH:MM.");
}

}  // namespace runledger
