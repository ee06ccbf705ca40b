/*
 * Creates host classes at module load and publishes each one as an attribute of the module.
 * make_host_class calls the builtin type with a namespace carrying the module and qualified name.
 * make_record builds a dataclass through dataclasses.make_dataclass, with every field typed as
 * typing.Any. The host names are looked up by import at each call.
 */
#include "nodrix/classes.hpp"

#include "nodrix/host.hpp"

namespace nodrix {

namespace {

namespace host {
inline constexpr HostName builtins_object{"builtins", "object"};
inline constexpr HostName builtins_type{"builtins", "type"};
inline constexpr HostName dataclasses_field{"dataclasses", "field"};
inline constexpr HostName dataclasses_make_dataclass{"dataclasses", "make_dataclass"};
inline constexpr HostName typing_any{"typing", "Any"};
}  // namespace host

}  // namespace

py::object make_host_class(py::module_ &module, const char *name, py::tuple bases, const char *doc) {
    if (bases.empty()) bases = py::make_tuple(host_attr(host::builtins_object));
    py::dict ns;
    // __module__ and __qualname__ make the class's repr and name lookup point at this module
    // rather than at the type machinery.
    ns["__module__"] = module.attr("__name__");
    ns["__qualname__"] = name;
    if (doc) ns["__doc__"] = doc;
    py::object type = host_attr(host::builtins_type);
    py::object cls = type(name, bases, ns);
    module.attr(name) = cls;
    return cls;
}

py::object make_record(py::module_ &module, const char *name, const std::vector<RecordField> &fields, const char *doc,
                       bool frozen) {
    py::object typing_any = host_attr(host::typing_any);
    py::list specs;
    // Fields without a default must come before those with one, or make_dataclass raises
    // TypeError.
    for (const auto &f : fields) {
        if (!f.has_default) {
            specs.append(py::make_tuple(f.name, typing_any));
        } else if (f.default_is_factory) {
            specs.append(py::make_tuple(
                f.name, typing_any, host_attr(host::dataclasses_field)(py::arg("default_factory") = f.default_value)));
        } else {
            specs.append(py::make_tuple(f.name, typing_any, f.default_value));
        }
    }
    py::dict ns;
    if (doc) ns["__doc__"] = doc;
    py::object cls =
        host_attr(host::dataclasses_make_dataclass)(name, specs, py::arg("namespace") = ns, py::arg("frozen") = frozen,
                                                    py::arg("module") = module.attr("__name__"));
    module.attr(name) = cls;
    return cls;
}

}  // namespace nodrix
