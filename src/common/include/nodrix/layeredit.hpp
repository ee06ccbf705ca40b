// Editing a USD layer in memory and saving it once.
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>

namespace nodrix {
namespace py = pybind11;

// Drop a layer's unsaved edits by reloading it from disk. A failure to reload
// is swallowed: it runs while another error is on its way to the caller.
void discard_unsaved(py::handle layer);

// Run `edit`, then save `layer` once, and return what `edit` returns. When
// the edit or the save fails, the layer's unsaved edits are discarded before
// the error goes on: the layer is shared through the USD layer registry, so a
// long-lived process would otherwise keep (and a later save would write) a
// half-edited layer.
template <typename Edit>
auto edit_then_save(py::handle layer, Edit &&edit) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Edit>>) {
            std::forward<Edit>(edit)();
            layer.attr("Save")();
        } else {
            auto result = std::forward<Edit>(edit)();
            layer.attr("Save")();
            return result;
        }
    } catch (...) {
        discard_unsaved(layer);
        throw;
    }
}

}  // namespace nodrix
