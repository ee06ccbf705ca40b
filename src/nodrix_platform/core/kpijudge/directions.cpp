// The KPI-direction map the gates read from the registry's domain schemas.
#include "kpijudge.hpp"

#include "nodrix/classes.hpp"
#include "nodrix/host.hpp"
#include "nodrix/kpi_direction.hpp"
#include "nodrix/mappings.hpp"

namespace kpijudge {

namespace {

bool is_mapping(py::handle value, py::handle mapping_type) {
    return PyDict_Check(value.ptr()) || py::isinstance(value, mapping_type);
}

py::dict kpi_directions(py::handle /*self*/) {
    py::object list_schemas = nodrix::host_attr(host::get_domain_schemas);
    py::dict directions;
    py::object schemas;
    try {
        schemas = list_schemas();
    } catch (py::error_already_set &err) {
        // An unreadable registry leaves every KPI neutral; interrupts still leave.
        if (!err.matches(PyExc_Exception)) throw;
        return directions;
    }
    py::object mapping_type = nodrix::host_attr(host::collections_abc_mapping);
    // Later schemas overwrite earlier ones for a KPI that several declare.
    for (py::handle schema : nodrix::snapshot(schemas.attr("values")())) {
        py::object kpis = nodrix::lookup(schema, "kpis");
        if (!nodrix::truthy(kpis)) continue;
        for (auto &[key, definition] : nodrix::snapshot_items(kpis)) {
            if (!is_mapping(definition, mapping_type)) continue;
            py::object direction = nodrix::lookup(definition, nodrix::DIRECTION_KEY);
            directions[key] = direction.is_none() ? py::str(nodrix::NEUTRAL_WORD) : direction;
        }
    }
    return directions;
}

}  // namespace

void register_directions(py::module_ &m) {
    nodrix::add_method(m.attr("GatesMixin"), "_kpi_directions", &kpi_directions,
                       "KPI key -> direction ('minimize', 'maximize', 'neutral') from the registry's domain "
                       "schemas, read afresh; an empty map when the registry cannot list them.");
}

}  // namespace kpijudge
