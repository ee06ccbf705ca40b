#include "nodrix/twin/layeredit.hpp"

#include "nodrix/filewrite.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"

#include <string>

namespace nodrix::twin {

namespace {

// A text layer is written from its text, byte for byte what the library's
// save would write. A ".usd" layer keeps the encoding its file has.
bool saved_as_text(py::handle layer, py::handle format) {
    std::string id = utf8(format.attr("formatId"));
    if (id == "usda") return true;
    if (id != "usd") return false;
    return truthy(format.attr("FindById")("usda").attr("CanRead")(layer.attr("realPath")));
}

void write_layer_file(py::handle layer) {
    py::object path = layer.attr("realPath");
    py::object format = layer.attr("GetFileFormat")();
    if (saved_as_text(layer, format)) {
        replace_file(path, layer.attr("ExportToString")().attr("encode")("utf-8"));
        return;
    }
    // Other formats are written by the library, which picks the format by the
    // file's extension.
    std::string extension = "." + utf8(layer.attr("fileExtension"));
    replace_file_with(
        path,
        [&](py::handle temporary) { layer.attr("Export")(temporary, "", layer.attr("GetFileFormatArguments")()); },
        extension);
}

// The layer as its file holds it. A failure to read it is swallowed: after a
// failed save another error is on its way; after a good one the file is right
// and only the layer's mark of unsaved edits is left.
void reload_from_file(py::handle layer) {
    try {
        layer.attr("Reload")(py::arg("force") = true);
    } catch (py::error_already_set &) {
    }
}

}  // namespace

void discard_unsaved(py::handle layer) { reload_from_file(layer); }

void save_layer(py::handle layer) {
    try {
        if (!truthy(layer.attr("dirty"))) return;
        // No file of its own, or one it may not write: the library's save
        // refuses it, in its own words.
        if (truthy(layer.attr("anonymous")) || !truthy(layer.attr("permissionToSave"))) {
            layer.attr("Save")();
            return;
        }
        write_layer_file(layer);
    } catch (...) {
        reload_from_file(layer);
        throw;
    }
    // Read back, the layer is clean and holds what the file holds, with the
    // file's time noted, as after the library's save.
    reload_from_file(layer);
}

}  // namespace nodrix::twin
