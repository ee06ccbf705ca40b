// The settings model HostPrefs and its cached accessor hostprefs().
#include "hostprefs.hpp"

#include "nodrix/bind.hpp"
#include "nodrix/host.hpp"
#include "nodrix/keywords.hpp"

#include <functional>
#include <optional>
#include <vector>

namespace hostprefs {

using nodrix::bound;

namespace {

// Chooses each field's annotation type in annotation().
enum class Kind { Int, Float, Text, Path };

// One row of the settings table. `factory` becomes the field's default_factory, so it runs each
// time an object is built. `ge` and `le` are optional bounds handed to Field.
struct FieldDef {
    const char *name;
    Kind kind;
    const char *description;
    std::function<py::object()> factory;
    std::optional<double> ge = std::nullopt;
    std::optional<double> le = std::nullopt;
};

// Numeric settings read a variable that counts even when empty, so a blank
// value is a conversion error rather than a silent default.
std::function<py::object()> int_setting(const char *variable, const char *fallback) {
    // The captured pointers are string literals, so they outlive the lambda. An empty variable
    // reaches to_int and raises ValueError.
    return [variable, fallback]() { return to_int(env_present(variable, py::str(fallback))); };
}

// The module handle is captured as a borrowed handle. The fallback is rebuilt at each call from
// the module's NODRIX_HOME.
std::function<py::object()> home_dir_setting(py::handle m, const char *variable, const char *folder) {
    return [m, variable, folder]() {
        // For example, with folder "logs" the fallback is NODRIX_HOME joined with "logs".
        py::str fallback(nodrix::path_join(bound(m, "NODRIX_HOME"), folder));
        return bound(m, "Path")(env_present(variable, fallback));
    };
}

// The order of this table is the order of the model's fields, since the class namespace and
// annotations are filled in this order.
std::vector<FieldDef> field_defs(py::handle m) {
    return {
        {"port", Kind::Int, "MCP server HTTP port",
         [] { return to_int(env(py::str("NODRIX_MCP_PORT"), py::str("NODRIX_GATEWAY_PORT"), py::str("8100"))); }},
        {"host", Kind::Text, "MCP server bind address",
         [] {
             // env treats an empty value as unset, so an empty NODRIX_MCP_HOST falls through to
             // the legacy variable, then to the default. Numeric settings read through env_present
             // do not fall through this way.
             return py::object(env(py::str("NODRIX_MCP_HOST"), py::str("NODRIX_GATEWAY_HOST"), py::str("127.0.0.1")));
         }},
        {"log_dir", Kind::Path, "MCP server and dispatch log directory", home_dir_setting(m, "NODRIX_LOG_DIR", "logs")},
        {"work_root", Kind::Path, "Per-product solver work directories (mesh caches, field output)",
         home_dir_setting(m, "NODRIX_WORK_ROOT", "work")},
        {"products_dir", Kind::Path, "Product USD directory (products/{name}/{name}.usda)",
         nodrix::on_module(m, &resolve_products_dir)},
        {"stall_timeout", Kind::Int, "Seconds with no solver output before checking CPU usage",
         int_setting("NODRIX_STALL_TIMEOUT", "600"), 1},
        {"cpu_idle_threshold", Kind::Float, "CPU % below which a stalled solver is killed",
         [] { return py::float_(to_float(env_present("NODRIX_CPU_IDLE_THRESHOLD", py::str("1.0")))); }, 0.0, 100.0},
        {"max_run_seconds", Kind::Int,
         "Absolute ceiling on a single solver run. A run that exceeds it always ends as a typed timeout rather "
         "than hanging until the MCP read ceiling (12 h default; raise for genuinely long solves)",
         int_setting("NODRIX_MAX_RUN_SECONDS", "43200"), 1},
        {"circuit_breaker_failure_threshold", Kind::Int, "Consecutive solver failures before the circuit opens",
         int_setting("NODRIX_CIRCUIT_BREAKER_FAILURES", "3"), 1},
        {"circuit_breaker_reset_seconds", Kind::Int, "Seconds to wait before probing a tripped solver",
         int_setting("NODRIX_CIRCUIT_BREAKER_RESET_S", "300"), 1},
        {"target_refresh", Kind::Text,
         "How derived design-intent targets react to a new solver image: auto (refresh on image change), keep "
         "(never refresh), ask (prompt on image change)",
         [] { return py::object(resolve_target_refresh()); }},
    };
}

// Path fields take the module's Path class; every other kind maps to a builtin type.
py::object annotation(py::handle m, Kind kind) {
    switch (kind) {
    case Kind::Int: return nodrix::host_attr(host::builtins_int);
    case Kind::Float: return nodrix::host_attr(host::builtins_float);
    case Kind::Text: return nodrix::host_attr(host::builtins_str);
    case Kind::Path: break;
    }
    return bound(m, "Path");
}

// The path is built from the instance's current log_dir, so it follows any change to log_dir.
py::object log_file(py::handle self, const char *name) { return nodrix::path_join(self.attr("log_dir"), name); }

// Called with no arguments, so every field comes from its default factory.
py::object new_settings(py::handle m) { return bound(m, "HostPrefs")(); }

}  // namespace

// Needs the module's Field, BaseModel and Path to be set before it runs.
void register_model(py::module_ &m) {
    py::object field = bound(m, "Field");

    py::dict annotations;
    py::dict ns;
    for (const FieldDef &def : field_defs(m)) {
        py::dict options;
        // Each factory is named after its field, for example "port_default".
        options["default_factory"] = nodrix::make_function((std::string(def.name) + "_default").c_str(), def.factory);
        options["description"] = def.description;
        if (def.ge)
            options["ge"] = def.kind == Kind::Int ? py::object(py::int_(static_cast<long long>(*def.ge)))
                                                  : py::object(py::float_(*def.ge));
        if (def.le) options["le"] = py::float_(*def.le);
        // Annotations and Field defaults both go into the namespace, so the model class sees each
        // field's type and default.
        annotations[def.name] = annotation(m, def.kind);
        ns[def.name] = field(**options);
    }
    py::object property = nodrix::host_attr(host::builtins_property);
    // A getter with no setter or deleter, so the attribute is read-only.
    ns["dispatch_log"] = property(
        nodrix::make_function("dispatch_log", [](py::handle self) { return log_file(self, "dispatch.jsonl"); }),
        py::none(), py::none(), "log_dir / \"dispatch.jsonl\": the solver server's dispatch log.");
    ns["server_log"] =
        property(nodrix::make_function("server_log", [](py::handle self) { return log_file(self, "mcp-server.log"); }),
                 py::none(), py::none(), "log_dir / \"mcp-server.log\": the solver server's own log.");
    ns["__annotations__"] = annotations;
    // Makes the class report this module as its home instead of the metaclass's caller.
    ns["__module__"] = m.attr("__name__");
    ns["__qualname__"] = "HostPrefs";
    ns["__doc__"] = "The solver server's settings. Each field comes from its environment variable (the target "
                    "refresh policy also from the configuration file), else its built-in default, read when "
                    "the object is built.";

    py::object base = bound(m, "BaseModel");
    // Calling BaseModel's own metaclass with name, bases and namespace builds the class as a class
    // statement would.
    py::object metaclass = py::reinterpret_borrow<py::object>(py::type::handle_of(base));
    m.attr("HostPrefs") = metaclass("HostPrefs", py::make_tuple(base), ns);

    // Scoped, so the cached accessor names its module as every other function of it does.
    py::object accessor = nodrix::make_function("hostprefs", nodrix::on_module(m, &new_settings), py::scope(m),
                                                "The process's settings object, built on first use and cached "
                                                "until hostprefs.cache_clear().");
    // lru_cache(None) has no size bound. The accessor takes no arguments, so one instance is
    // cached per process until cache_clear(), after which the environment is read again.
    m.attr("hostprefs") = nodrix::host_attr(host::functools_lru_cache)(py::none())(accessor);
}

}  // namespace hostprefs
