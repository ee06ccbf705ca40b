#include "nodrix/classes.hpp"

namespace nodrix {

py::object make_host_class(py::module_ &module, const char *name, py::tuple bases, const char *doc) {
    if (bases.empty()) bases = py::make_tuple(py::module_::import("builtins").attr("object"));
    py::dict ns;
    ns["__module__"] = module.attr("__name__");
    ns["__qualname__"] = name;
    if (doc) ns["__doc__"] = doc;
    py::object type = py::module_::import("builtins").attr("type");
    py::object cls = type(name, bases, ns);
    module.attr(name) = cls;
    return cls;
}

py::object make_record(py::module_ &module, const char *name, const std::vector<RecordField> &fields,
                       const char *doc, bool frozen) {
    py::module_ dataclasses = py::module_::import("dataclasses");
    py::object typing_any = py::module_::import("typing").attr("Any");
    py::list specs;
    for (const auto &f : fields) {
        if (!f.has_default) {
            specs.append(py::make_tuple(f.name, typing_any));
        } else if (f.default_is_factory) {
            specs.append(py::make_tuple(f.name, typing_any,
                                        dataclasses.attr("field")(py::arg("default_factory") = f.default_value)));
        } else {
            specs.append(py::make_tuple(f.name, typing_any, f.default_value));
        }
    }
    py::dict ns;
    if (doc) ns["__doc__"] = doc;
    py::object cls = dataclasses.attr("make_dataclass")(name, specs, py::arg("namespace") = ns,
                                                        py::arg("frozen") = frozen,
                                                        py::arg("module") = module.attr("__name__"));
    module.attr(name) = cls;
    return cls;
}

}  // namespace nodrix
