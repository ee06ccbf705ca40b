// Where each setting comes from: the environment, the configuration file, defaults.
#include "hostprefs.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/numtext.hpp"
#include "nodrix/textform.hpp"

namespace hostprefs {

using nodrix::bound;
using nodrix::host_attr;

namespace {

// Looked up at each call, so a replaced os.environ is seen.
py::object environ() { return host_attr(host::os_environ); }

// A variable that is present and not empty, else None.
py::object env_set(py::handle name) {
    // Absence arrives as None; an empty value is turned into None too, so callers see one "unset"
    // case.
    py::object value = nodrix::lookup(environ(), name);
    if (value.is_none() || py::len(value) == 0) return py::none();
    return value;
}

// The host int of a run of decimal digits, of any length: halves joined as
// high * 10**k + low, so the cost follows the host's multiplication, and no
// cap on the digits of int() applies to a setting the user wrote.
py::object int_of_digits(std::string_view digits) {
    // Eighteen decimal digits always fit in a signed 64-bit integer, so the native parse cannot
    // overflow.
    constexpr size_t NATIVE_DIGITS = 18;
    if (digits.size() <= NATIVE_DIGITS) return py::int_(*nodrix::ascii_int(digits));
    // Twenty digits, for example, split into 10 high and 10 low digits and give high * 10**10 +
    // low. Each half recurses until it is 18 digits or fewer.
    size_t low_digits = digits.size() / 2;
    py::object high = int_of_digits(digits.substr(0, digits.size() - low_digits));
    py::object low = int_of_digits(digits.substr(digits.size() - low_digits));
    return high * py::int_(10).attr("__pow__")(low_digits) + low;
}

}  // namespace

py::int_ to_int(py::handle text) {
    // Lone surrogates are escaped so any host str can be viewed as UTF-8 text.
    nodrix::Utf8View raw(py::str(text), nodrix::LoneSurrogates::escape);
    auto numeral = nodrix::ascii_int_numeral(raw.text());
    // The message copies the wording of the host's int() so callers see the same error text.
    if (!numeral)
        nodrix::raise(PyExc_ValueError, "invalid literal for int() with base 10: " + nodrix::quoted(py::str(text)));
    bool negative = numeral->front() == '-';
    // The sign is removed so that int_of_digits sees digits only; the magnitude is negated
    // afterwards.
    if (numeral->front() == '+' || negative) numeral->remove_prefix(1);
    py::object magnitude = int_of_digits(*numeral);
    return negative ? py::int_(-magnitude) : py::int_(magnitude);
}

double to_float(py::handle text) {
    std::string raw = nodrix::text_form(text);
    if (auto value = nodrix::ascii_float(raw)) return *value;
    // The wording matches the host's float() error.
    nodrix::raise(PyExc_ValueError, "could not convert string to float: " + nodrix::quoted(py::str(text)));
}

py::str env(py::handle name, py::handle legacy, py::handle fallback) {
    // Each argument is checked as a str under its keyword name before the environment is read.
    nodrix::arg_str(name, "name");
    nodrix::arg_str(legacy, "legacy");
    py::str default_text = nodrix::arg_str(fallback, "default");
    // `name` is tried before `legacy`. The first non-empty value is returned untrimmed.
    for (py::handle variable : {name, legacy}) {
        py::object value = env_set(variable);
        if (!value.is_none()) return value;
    }
    return default_text;
}

py::object env_present(const char *name, py::handle fallback) {
    py::object value = nodrix::lookup(environ(), name);
    // Unlike env_set, an empty value counts as present and is returned.
    return value.is_none() ? py::reinterpret_borrow<py::object>(fallback) : value;
}

py::object resolve_products_dir(py::handle m) {
    py::object path_type = bound(m, "Path");
    py::object products = env_set(py::str("NODRIX_PRODUCTS_DIR"));
    // An explicit products directory wins over NODRIX_ROOT and over the working directory.
    if (!products.is_none()) return path_type(products);
    py::object root = env_set(py::str("NODRIX_ROOT"));
    if (!root.is_none()) return nodrix::path_join(path_type(root), "products");
    // The working directory is resolved, so the fallback path is absolute.
    return nodrix::path_join(path_type.attr("cwd")().attr("resolve")(), "products");
}

py::str resolve_target_refresh() {
    py::object policy = env_set(py::str("NODRIX_TARGET_REFRESH"));
    // A value of only spaces is not empty to env_set, so it returns an empty word here rather than
    // "auto".
    if (!policy.is_none()) return policy.attr("strip")().attr("lower")();

    // The configuration file is read only when the variable is unset or empty.
    py::object answer = host_attr(host::get_config_value)("target_refresh", "");
    // A falsy answer, such as None or "", becomes empty text, which falls through to "auto".
    py::object text = py::bool_(answer) ? py::str(answer) : py::str("");
    py::str word = text.attr("strip")().attr("lower")();
    return py::len(word) == 0 ? py::str("auto") : word;
}

void register_resolve(py::module_ &m) {
    // The Python-level keyword is "default", matching the name used by env's argument check.
    m.def("_env", &env, py::arg("name"), py::arg("legacy"), py::arg("default"),
          "The value of environment variable `name`, else of `legacy`, else `default`; an empty value "
          "counts as unset. Returned unchanged.");
    nodrix::def_on_module(m, "_resolve_products_dir", &resolve_products_dir,
                          "NODRIX_PRODUCTS_DIR as given, else NODRIX_ROOT/products, else the resolved working "
                          "directory's products folder.");
    m.def("_resolve_target_refresh", &resolve_target_refresh,
          "NODRIX_TARGET_REFRESH, else the configuration key \"target_refresh\", trimmed and "
          "lower-cased; \"auto\" when neither says anything.");
}

}  // namespace hostprefs
