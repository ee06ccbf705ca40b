// nodrix_platform.llm.cloudchat: the client for OpenAI-compatible
// chat-completions endpoints.
#include <pybind11/pybind11.h>

#include "cloudchat.hpp"
#include "nodrix/keywords.hpp"

namespace py = pybind11;

NODRIX_MODULE(cloudchat, m) {
    m.doc() = "The language-model client for any OpenAI-compatible chat-completions endpoint.";

    // The very types the Ollama client returns and raises.
    py::module_ localchat = py::module_::import("nodrix_platform.llm.localchat");
    m.attr("LLMResponse") = localchat.attr("LLMResponse");
    m.attr("LLMUnavailableError") = localchat.attr("LLMUnavailableError");
    m.attr("ToolCall") = localchat.attr("ToolCall");
    m.attr("LLMConfig") = py::module_::import("nodrix_platform.llm.config").attr("LLMConfig");
    // Requests bounded as a whole call, as the Ollama client's are.
    m.attr("_send_within") = localchat.attr("_send_within");

    // Read at each request: the longest each may take in all.
    m.attr("_REQUEST_TIMEOUT_S") = 600.0;
    m.attr("_MODELS_TIMEOUT_S") = 30.0;

    py::list exported;
    exported.append("OpenAIClient");
    m.attr("__all__") = exported;

    cloudchat::register_client(m, localchat.attr("LLMClient"));
    cloudchat::register_translation(m);
    cloudchat::register_health(m);
}
