// The Ollama client's translation of request failures into the messages a
// user reads.
#include "localchat.hpp"

#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/textform.hpp"

namespace localchat {

using nodrix::text_form;

py::object unavailable_from(py::handle m, py::handle e_arg, py::handle host_arg) {
    py::object e = nodrix::arg_exception(e_arg, "e");
    // The host must be a str; it is used only in the message text.
    std::string host = nodrix::utf8(nodrix::arg_str(host_arg, "host"));
    py::object ollama = nodrix::bound(m, "ollama");

    std::string message;
    // A time-out is also a transport error, so it is asked about first.
    if (py::isinstance(e, nodrix::host_attr(host::httpx_timeout_exception))) {
        message = "Ollama request timed out at " + host +
                  "\n   The model may still be loading, or the host is busy. Wait a moment and retry.";
    } else if (py::isinstance(e, nodrix::host_attr(host::httpx_transport_error)) ||
               py::isinstance(e, PyExc_ConnectionError)) {
        message = "Could not reach Ollama at " + host + "\n" + std::string(START_HINT);
    } else if (py::isinstance(e, ollama.attr("ResponseError"))) {
        py::object error = py::getattr(e, "error", py::none());
        // The server's error text is used when it is non-empty; otherwise the whole exception's
        // text is used. For status 500 with error "x", the message is "Ollama error 500: x".
        message = "Ollama error " + text_form(py::getattr(e, "status_code", py::none())) + ": " +
                  text_form(nodrix::truthy(error) ? error : e);
    } else if (py::isinstance(e, ollama.attr("RequestError"))) {
        message = "Ollama request failed at " + host + ": " + text_form(e);
    } else {
        // Any other exception gets a generic message that names no host.
        message = "LLM request failed: " + text_form(e);
    }
    // The error is returned, not raised; the caller raises it and sets the cause.
    return nodrix::make_error(nodrix::bound(m, "LLMUnavailableError"), message);
}

void register_translation(py::module_ &m) {
    nodrix::def_on_module(m, "_unavailable_from", &unavailable_from, py::arg("e"), py::arg("host"),
                          "The LLMUnavailableError for a failure `e` of a request to the Ollama server at `host`; "
                          "returned, not raised.");
}

}  // namespace localchat
