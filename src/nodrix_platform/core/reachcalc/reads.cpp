// Reading the model's parameters from the composed twin.
#include "reachcalc.hpp"

#include "nodrix/args.hpp"
#include "nodrix/host.hpp"
#include "nodrix/values.hpp"
#include "nodrix/twin/vocabulary.hpp"

#include <string>

namespace reachcalc {

namespace {

// Built once at load from the twin vocabulary's product prefix. competitor_name reads it on each
// competitor prim.
const std::string NAME_ATTRIBUTE = nodrix::twin::PRODUCT_PARAM_PREFIX + std::string("name");

// Host-facing form of read_double. The args helpers first check that name is text and that
// fallback is a float, then the read runs, and the double goes back as a host float.
py::float_ read_double_checked(py::handle prim, py::handle name, py::handle fallback) {
    nodrix::arg_str(name, "name");
    return py::float_(read_double(prim, name, nodrix::arg_float(fallback, "fallback")));
}

}  // namespace

double read_double(py::handle prim, py::handle name, double fallback) {
    py::object attribute = prim.attr("GetAttribute")(name);
    // Either check failing returns the fallback at once, so Get is never called on an invalid
    // attribute or on one without a value.
    if (!nodrix::truthy(attribute.attr("IsValid")()) || !nodrix::truthy(attribute.attr("HasValue")())) return fallback;
    py::object value = attribute.attr("Get")();
    return value.is_none() ? fallback : nodrix::float_value(value);
}

py::object value_or_zero(py::handle prim, py::handle name) {
    // An attribute the prim lacks answers None here, like one without a value.
    py::object value = prim.attr("GetAttribute")(name).attr("Get")();
    // The test is host truthiness, so 0, 0.0 and empty text become the integer 0 along with None.
    // competitor_entries then skips a competitor whose Cd or area came back this way.
    return nodrix::truthy(value) ? value : py::int_(0);
}

py::object competitor_name(py::handle prim) {
    py::object attribute = prim.attr("GetAttribute")(NAME_ATTRIBUTE);
    // Validity alone decides: a valid attribute with nothing authored still returns what its Get
    // gives, not the prim's name.
    if (nodrix::truthy(attribute.attr("IsValid")())) return attribute.attr("Get")();
    return prim.attr("GetName")();
}

double constant(py::handle m, const char *name) { return nodrix::float_value(nodrix::bound(m, name)); }

void register_reads(py::module_ &m) {
    m.def("_read_double", &read_double_checked, py::arg("prim"), py::arg("name"), py::arg("fallback"),
          "The value of the prim's attribute `name` as a float when the attribute exists and holds a value "
          "(numeric text is parsed; any other value raises the host's conversion error); else `fallback` as "
          "a float.");
}

}  // namespace reachcalc
