// Shared declarations of the releases module's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"

#include <string>

namespace releases {
namespace py = pybind11;

namespace host {
// Bound inside a freeze, when the layer capture starts.
inline constexpr nodrix::HostName find_layer_by_name{"nodrix_platform.core.twinstage", "_find_layer_by_name"};
}  // namespace host

void register_version(py::module_ &m);
void register_git(py::module_ &m);
void register_validation(py::module_ &m);
void register_freeze(py::module_ &m);
void register_read(py::module_ &m);
void register_diff(py::module_ &m);
void register_render(py::module_ &m);

// Attributes of the release prim carry this prefix; a product's own
// attributes with it are never copied into a release.
inline constexpr char RELEASE_PREFIX[] = "nodrix:release:";

// The release prim's own attributes, written by the freeze and read back.
namespace release_attr {
inline constexpr char VERSION[] = "nodrix:release:version";
inline constexpr char TIMESTAMP[] = "nodrix:release:timestamp";
inline constexpr char NOTES[] = "nodrix:release:notes";
inline constexpr char GIT_COMMIT[] = "nodrix:release:git_commit";
inline constexpr char SOURCE[] = "nodrix:release:source";
inline constexpr char VALIDATION_SUMMARY[] = "nodrix:release:validation_summary";
inline constexpr char LAYERS[] = "nodrix:release:layers";
}  // namespace release_attr

// The release prim's child that holds one scope per captured layer.
inline constexpr char LAYERS_SCOPE[] = "layers";

// A freeze's status word, and the keys its status adds to the metadata's own
// (nodrix/release/record.hpp).
namespace frozen {
inline constexpr char WORD[] = "frozen";
inline constexpr char ATTRIBUTES_CAPTURED_KEY[] = "attributes_captured";
inline constexpr char LAYERS_CAPTURED_KEY[] = "layers_captured";
}  // namespace frozen

// The keys of a release diff and of each of its entries, written by
// diff_releases and read by render_release_diff; the two sides (`A`, `B`) and
// `LAYERS` name the report's members and an entry's alike.
namespace diff_key {
inline constexpr char PRODUCT[] = "product";
inline constexpr char A[] = "a";
inline constexpr char B[] = "b";
inline constexpr char COMPOSED[] = "composed";
inline constexpr char LAYERS[] = "layers";
inline constexpr char ONLY_IN_A[] = "only_in_a";
inline constexpr char ONLY_IN_B[] = "only_in_b";
inline constexpr char KEY[] = "key";
inline constexpr char DELTA[] = "delta";
}  // namespace diff_key

bool is_release_attribute(const std::string &name);

// sanitise_version of a version given as a host str (checked by the caller).
std::string sanitise_version(py::handle version);

// The release file of a version: <product dir>/releases/<safe version>.usda,
// the product dir being the resolved root file's directory.
py::object release_file(py::handle root, const std::string &safe);

// The product root file made absolute with symbolic links resolved.
py::object resolved_root(py::handle m, py::handle usda_path);

// The short commit of the repository holding `cwd` (the workspace root when
// `cwd` is None), or None; never raises.
py::object read_git_commit(py::handle m, py::handle cwd);

// The validation summary of the product's composed stage.
py::str build_validation_summary(py::handle stage);

// The ReleaseRecord of a version: {} when the product has no such release.
py::dict read_release(py::handle m, py::handle usda_path, py::handle version);

}  // namespace releases
