// The health check: the model list, the configured model among it, and one
// minimal chat.
#include "cloudchat.hpp"

#include "nodrix/bind.hpp"
#include "nodrix/classes.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"

#include <vector>

namespace cloudchat {

namespace {

void health_check(py::handle m, py::handle self) {
    py::object error_kind = nodrix::bound(m, "LLMUnavailableError");
    // Asked membership, then listed: a generator's names are read once.
    py::object available = nodrix::reiterable(self.attr("list_models")());
    py::object model = self.attr("model");

    // A server that lists no models is not judged by its list.
    if (nodrix::truthy(available)) {
        if (!nodrix::host_in(available, model)) {
            std::vector<std::string> names;
            // A snapshot: a name's text form calls back into the host.
            for (py::handle name : nodrix::snapshot(available))
                names.push_back(scrubbed(self, nodrix::text_form(name)));
            nodrix::raise(error_kind, "model '" + nodrix::text_form(model) + "' is not served by " + host_of(self) +
                                          "\n   Available: " + nodrix::joined(names, ", ") +
                                          "\n   Set NODRIX_MODEL to one of those.");
        }
    }

    py::dict probe;
    probe["role"] = "user";
    probe["content"] = "hi";
    py::list messages;
    messages.append(probe);
    if (!nodrix::truthy(self.attr("chat")(messages).attr("content")))
        nodrix::raise(error_kind, host_of(self) + " answered but returned no content");
}

}  // namespace

void register_health(py::module_ &m) {
    nodrix::add_method(m.attr("OpenAIClient"), "health_check", nodrix::on_module(m, &health_check),
                       "The model list, the configured model among it (exact name, tag included; an empty list "
                       "passes), then one minimal chat that must answer with text. Raises LLMUnavailableError with "
                       "the first problem found.");
}

}  // namespace cloudchat
