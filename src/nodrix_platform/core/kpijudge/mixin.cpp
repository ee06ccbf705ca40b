// The gate mixin class and the members the product object supplies.
#include "kpijudge.hpp"

#include "nodrix/classes.hpp"
#include "nodrix/host.hpp"

namespace kpijudge {

namespace {

py::object nothing(py::handle) { return py::none(); }

}  // namespace

void register_mixin(py::module_ &m) {
    py::object cls = nodrix::make_host_class(m, "GatesMixin", py::tuple(),
                                             "KPI-driven assessment: evaluate solver results against design intent.");
    // The flat attribute mapping is the product facade's; the mixin only reads it.
    py::dict annotations;
    annotations["_vehicle"] = nodrix::host_attr(host::builtins_dict);
    cls.attr("__annotations__") = annotations;

    nodrix::add_property(cls, "targets", &nothing,
                         "Placeholder: None. The product facade's targets (its TargetMap) replace it.");
    nodrix::add_property(cls, "name", &nothing, "Placeholder: None. The product facade's name replaces it.");
}

}  // namespace kpijudge
