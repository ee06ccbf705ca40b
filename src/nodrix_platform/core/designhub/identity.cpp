// The product facade class: construction, loading and the product's identity.
#include "designhub.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/classmethod.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/textform.hpp"

#include <string>
#include <vector>

namespace designhub {

using nodrix::bound;
using nodrix::utf8;

namespace {

py::object as_path(py::handle value) { return nodrix::host_attr(host::pathlib_path)(value); }

// A path given by the caller is taken as it stands only when it names an
// existing USD file; anything else, a ".usda" path that does not exist
// included, is a product name for the lookup.
bool is_existing_usd_path(py::handle path) {
    std::string suffix = utf8(path.attr("suffix"));
    return (suffix == ".usda" || suffix == ".usdc") && path.attr("exists")().cast<bool>();
}

void initialise(py::handle self, py::handle usd_path, py::handle vehicle) {
    py::dict checked = nodrix::arg_dict(vehicle, "vehicle");
    self.attr("_usd_path") = usd_path;
    self.attr("_vehicle") = checked;
}

py::object load(py::handle m, py::handle cls, py::handle name_or_path) {
    py::str text = nodrix::arg_str(name_or_path, "name_or_path");
    py::object find_product_usd = nodrix::host_attr(host::find_product_usd);
    py::object resolve_product_geometry = nodrix::host_attr(host::resolve_product_geometry);

    py::object candidate = as_path(text);
    py::object usd_path = is_existing_usd_path(candidate) ? candidate.attr("resolve")() : find_product_usd(text);

    resolve_product_geometry(as_path(usd_path).attr("parent"));
    py::object vehicle = bound(m, "load_product")(py::str(usd_path));
    return cls(usd_path, vehicle);
}

py::str name_of(py::handle self) { return as_path(self.attr("_usd_path")).attr("stem"); }

py::object specs_of(py::handle self) {
    py::object held = self.attr("_vehicle");
    if (!py::isinstance<py::dict>(held) && !held.is_none()) nodrix::raise_result_type("dict", held);
    return held.attr("copy")();
}

py::object usd_path_of(py::handle self) { return self.attr("_usd_path"); }

py::object product_dir(py::handle self) { return as_path(self.attr("_usd_path")).attr("parent"); }

py::dict metadata(py::handle self, py::handle action) {
    py::str checked = nodrix::arg_str(action, "action");
    py::dict out;
    out["product"] = self.attr("name");
    out["product_id"] = self.attr("_product_identifier")();
    out["action"] = checked;
    return out;
}

// The programme, or programme and variant, from the directories between the
// root file and the products directory: outermost, then innermost. Names stay
// host texts, so a directory name that is not valid UTF-8 comes back as given.
py::str product_identifier(py::handle self) {
    py::object holder = product_dir(self);
    py::str products("products");
    std::vector<py::object> names;
    for (py::object dir = holder;;) {
        py::object name = dir.attr("name");
        if (py::len(name) == 0 || name.equal(products)) break;
        names.push_back(name);
        dir = dir.attr("parent");
    }
    if (names.empty()) return holder.attr("name");
    if (names.size() == 1) return names.front();
    return py::str(":").attr("join")(py::make_tuple(names.back(), names.front()));
}

// Reading the targets asks the registry; its errors reach the caller.
py::str repr(py::handle self) {
    py::object cd = nodrix::lookup(self.attr("targets"), "cd");
    return py::str("Nodrix(" + nodrix::text_value(self.attr("name")) + ", cd_target=" + nodrix::text_form(cd) + ")");
}

}  // namespace

void register_identity(py::module_ &m) {
    py::object cls =
        nodrix::make_host_class(m, "DesignHub", py::tuple(), "Identity, USD paths, properties, and discovery methods.");

    nodrix::add_init(cls, &initialise, py::arg("usd_path"), py::arg("vehicle"),
                     "A product from its root USD file and its flat attribute mapping (ProductSpec).");
    nodrix::add_classmethod(cls, "load", nodrix::on_module(m, &load), py::arg("cls"), py::arg("name_or_path"),
                            "Loads a product by name, or by the path of its existing root .usda/.usdc file, with its "
                            "geometry resolved; returns an instance of the class it is called on.");
    nodrix::add_property(cls, "name", &name_of, "The stem of the root USD file: the product's name.");
    nodrix::add_property(cls, "specs", &specs_of, "A new shallow copy of the flat attribute mapping.");
}

void register_metadata_and_paths(py::module_ &m) {
    py::object cls = m.attr("DesignHub");
    nodrix::add_method(cls, "metadata", &metadata, py::arg("action"),
                       "{'product', 'product_id', 'action'} for a record of what was done to the product.");
    nodrix::add_property(cls, "usd_path", &usd_path_of, "The root USD file, as given.");
    nodrix::add_property(cls, "product_dir", &product_dir, "The directory that holds the root USD file.");
}

void register_identifier(py::module_ &m) {
    py::object cls = m.attr("DesignHub");
    nodrix::add_method(cls, "_product_identifier", &product_identifier,
                       "The programme name, or programme:variant, from the directories below 'products'.");
    nodrix::add_method(cls, "__repr__", &repr, "Nodrix(<name>, cd_target=<the 'cd' target or None>).");
}

}  // namespace designhub
