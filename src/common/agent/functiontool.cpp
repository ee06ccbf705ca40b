/*
 * Builds the OpenAI function-calling schema for a tool and files it next to the callable in a tool
 * map. property_of shapes one parameter, and schema_of nests the properties into parameters, then
 * function, then the outer object. add_tool stores the callable and the schema under the tool's
 * name.
 */
#include "nodrix/agent/functiontool.hpp"

namespace nodrix::agent {

namespace {

py::dict property_of(const ToolParameter &parameter) {
    py::dict property;
    property["type"] = parameter.type;
    // Only a null choices object leaves out "enum"; an empty list is still written, since nullness
    // is all that is checked.
    if (parameter.choices) property["enum"] = parameter.choices;
    property["description"] = parameter.description;
    return property;
}

py::dict schema_of(const char *name, py::handle description, const std::vector<ToolParameter> &parameters,
                   const std::vector<const char *> &required) {
    py::dict properties;
    for (const ToolParameter &parameter : parameters) properties[parameter.name] = property_of(parameter);
    py::dict object;
    object["type"] = "object";
    object["properties"] = properties;
    // With no required names the key is left out rather than written as an empty list.
    if (!required.empty()) {
        py::list names;
        for (const char *parameter : required) names.append(parameter);
        object["required"] = names;
    }
    py::dict function;
    function["name"] = name;
    function["description"] = description;
    function["parameters"] = object;
    py::dict schema;
    schema["type"] = "function";
    schema["function"] = function;
    return schema;
}

}  // namespace

void add_tool(py::dict &tools, const char *name, py::object fn, py::handle description,
              const std::vector<ToolParameter> &parameters, const std::vector<const char *> &required) {
    py::dict entry;
    entry["fn"] = std::move(fn);
    entry["schema"] = schema_of(name, description, parameters, required);
    // A second add_tool with the same name replaces the earlier entry.
    tools[name] = entry;
}

}  // namespace nodrix::agent
