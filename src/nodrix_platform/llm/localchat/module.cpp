// nodrix_platform.llm.localchat: the Ollama client and the types every
// language-model client shares.
#include <pybind11/pybind11.h>

#include "localchat.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(localchat, m) {
    m.doc() = "The language-model client for an Ollama server, with the shared client interface, reply records "
              "and error kind.";

    m.attr("ollama") = py::module_::import("ollama");
    m.attr("LLMConfig") = py::module_::import("nodrix_platform.llm.config").attr("LLMConfig");

    // Read when a client is built: every library request waits at most this
    // long in all, however its server spaces out its answer.
    m.attr("_REQUEST_TIMEOUT_S") = 600;

    localchat::register_types(m);
    localchat::register_translation(m);
    localchat::register_client(m);
    localchat::register_health(m);
    localchat::register_whole_call(m);
}
