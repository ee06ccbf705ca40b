// Shared declarations of the certification module's concerns.
#pragma once

#include <pybind11/pybind11.h>

#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"

#include <string_view>

namespace certification {
namespace py = pybind11;

namespace host {
// The language-model package, asked for a client at the moment of a check
// when the caller passes none.
inline constexpr nodrix::HostName get_client{"nodrix_platform.llm", "get_client"};
// The host's JSON writer and reader: the facts' text and the answer's reading
// are theirs.
inline constexpr nodrix::HostName json_dumps{"json", "dumps"};
inline constexpr nodrix::HostName json_loads{"json", "loads"};
}  // namespace host

void register_facts(py::module_ &m);
void register_check(py::module_ &m);
void register_parse(py::module_ &m);
void register_render(py::module_ &m);

// The release's "metadata" member, an empty mapping when it is missing, None or empty.
py::object release_metadata(py::handle release);

// The facts as the JSON text the model reads: keys sorted at every depth,
// two-space indent, ASCII escapes, values without a JSON form as their text.
py::str facts_json(py::handle facts);

}  // namespace certification
