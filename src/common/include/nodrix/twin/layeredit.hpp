// Editing a USD layer in memory and saving it once, in one step.
#pragma once

#include <pybind11/pybind11.h>

#include <type_traits>
#include <utility>

namespace nodrix::twin {
namespace py = pybind11;

// Drop a layer's unsaved edits by reloading it from disk. A failure to reload
// is swallowed: it runs while another error is on its way to the caller.
void discard_unsaved(py::handle layer);

// Save `layer` to its file in one step, with the bytes the USD library's own
// save writes: the library's save writes a temporary file and renames it over
// the layer's file even when the write failed part-way, so a full disk would
// leave the file cut short. Here the new file replaces the old one only once
// it is whole and flushed (nodrix::replace_file), and the layer then holds
// exactly what the file holds, with no unsaved edits. A layer without unsaved
// edits is not written, as with the library's save. When the save fails the
// file is unchanged, the layer's unsaved edits are discarded, and the error
// goes on to the caller.
void save_layer(py::handle layer);

// Run `edit`, then save `layer` once (save_layer), and return what `edit`
// returns. When the edit or the save fails, the layer's unsaved edits are
// discarded before the error goes on: the layer is shared through the USD
// layer registry, so a long-lived process would otherwise keep (and a later
// save would write) a half-edited layer.
template <typename Edit>
auto edit_then_save(py::handle layer, Edit &&edit) {
    auto run_edit = [&]() -> decltype(auto) {
        try {
            return std::forward<Edit>(edit)();
        } catch (...) {
            discard_unsaved(layer);
            throw;
        }
    };
    if constexpr (std::is_void_v<std::invoke_result_t<Edit>>) {
        run_edit();
        save_layer(layer);
    } else {
        auto result = run_edit();
        save_layer(layer);
        return result;
    }
}

}  // namespace nodrix::twin
