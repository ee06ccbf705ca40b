// Tools that a language-model agent calls, described in the OpenAI
// function-calling form, and the tool map that pairs each callable with its
// description. Every mapping here keeps its keys in the order the form lists
// them: the descriptions reach a model as JSON, and a model reads them in order.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

namespace nodrix::agent {
namespace py = pybind11;

// One parameter of a tool: {"type", ["enum",] "description"}.
struct ToolParameter {
    const char *name;
    const char *type;        // a JSON-schema type name: "string", "integer", ...
    py::object description;  // text
    py::object choices{};    // the "enum" list; a null object for none
};

// tools[name] = {"fn": fn, "schema": {"type": "function", "function": {"name",
// "description", "parameters": {"type": "object", "properties", ["required"]}}}};
// "required" only when a parameter is required. `fn` is made by make_function,
// so a model's keyword names reach its guard.
void add_tool(py::dict &tools, const char *name, py::object fn, py::handle description,
              const std::vector<ToolParameter> &parameters = {}, const std::vector<const char *> &required = {});

}  // namespace nodrix::agent
