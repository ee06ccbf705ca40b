// nodrix_platform._common: the shared C++ helpers exposed for the test suite,
// so they can be held against the host's own behaviour.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "nodrix/args.hpp"
#include "nodrix/closing.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/filewrite.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/keywords.hpp"
#include "nodrix/lines.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/numtext.hpp"
#include "nodrix/status.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/timetext.hpp"
#include "nodrix/twin/history_fields.hpp"
#include "nodrix/twin/layeredit.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace {

// Turns each view from a splitter into a host str, in order, empty pieces included.
py::list texts(const std::vector<std::string_view> &pieces) {
    py::list out;
    for (std::string_view piece : pieces) out.append(nodrix::host_text(piece));
    return out;
}

// A str's UTF-8 with lone surrogates kept, so a helper sees every code point.
std::string kept(py::handle text) {
    // The view's bytes are copied into a std::string before the view ends, since the helpers run
    // after this returns.
    return std::string(nodrix::Utf8View(nodrix::arg_str(text, "text"), nodrix::LoneSurrogates::keep).text());
}

// A text helper applied to a str, its result back as a str.
template <auto Change>
py::str changed(py::handle text) {
    // For example, changed<nodrix::ascii_lower> reads the str, applies ascii_lower to its UTF-8
    // and hands the result back as a str.
    return nodrix::host_text(Change(kept(text)));
}
// Change and Take are fixed at compile time, so each m.def below gets its own instantiation for
// one helper.
template <auto Take>
py::str counted(py::handle text, size_t count) {
    return nodrix::host_text(Take(kept(text), count));
}

// The sweeps below include the surrogate range, so a rule's answer there is tested too.
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;

// The code points a rule holds for, swept in one call.
py::list code_points_where(bool (*rule)(char32_t)) {
    py::list out;
    // Each of the 0x110000 values is asked once, and only those where the rule holds are listed,
    // as plain ints.
    for (char32_t c = 0; c <= LAST_CODE_POINT; ++c)
        if (rule(c)) out.append(static_cast<unsigned long>(c));
    return out;
}

py::dict decimal_digit_values() {
    py::dict out;
    for (char32_t c = 0; c <= LAST_CODE_POINT; ++c)
        if (int value = nodrix::decimal_digit_value(c); value >= 0)
            out[py::int_(static_cast<unsigned long>(c))] = value;
    return out;
}

// code_point_at walked over raw bytes: (code point, size) for each.
py::list code_points(const py::bytes &data) {
    // Bytes are walked as given, so invalid UTF-8 reaches code_point_at, and each step advances by
    // the size it reports.
    std::string_view text = data;
    py::list out;
    for (size_t at = 0; at < text.size();) {
        nodrix::CodePoint cp = nodrix::code_point_at(text, at);
        out.append(py::make_tuple(static_cast<unsigned long>(cp.value), cp.size));
        at += cp.size;
    }
    return out;
}

nodrix::LoneSurrogates policy_named(const std::string &name) {
    if (name == "escape") return nodrix::LoneSurrogates::escape;
    if (name == "keep") return nodrix::LoneSurrogates::keep;
    if (name == "refuse") return nodrix::LoneSurrogates::refuse;
    // Any other name raises ValueError naming it.
    nodrix::raise(PyExc_ValueError, "unknown policy " + name);
}

py::bytes utf8_view(py::handle text, const std::string &policy) {
    nodrix::Utf8View view(nodrix::arg_str(text, "text"), policy_named(policy));
    // The returned bytes are copied from the view while it is still alive.
    return py::bytes(view.text().data(), view.text().size());
}

const char *float_text_kind(std::string_view text) {
    switch (nodrix::float_text_kind(text)) {
    case nodrix::FloatText::plain: return "plain";
    case nodrix::FloatText::host_only: return "host_only";
    case nodrix::FloatText::refused: return "refused";
    }
    // Reached only by a value outside the three named kinds.
    return "";
}

std::vector<std::string> strings_of(py::handle list) {
    std::vector<std::string> out;
    // arg_list checks the argument, and each item is read like a text argument, so a non-str item
    // raises under the name "text".
    for (py::handle item : nodrix::arg_list(list, "pieces")) out.push_back(kept(item));
    return out;
}

// The helper's snapshot, with `visit` called on each entry after it was taken.
py::list snapshot_items_visited(py::handle mapping, py::handle visit) {
    py::list out;
    // The snapshot is complete before visit runs, so a visit that mutates the mapping shows
    // whether the snapshot stays unchanged.
    for (auto &[key, value] : nodrix::snapshot_items(mapping)) {
        visit(key, value);
        out.append(py::make_tuple(key, value));
    }
    return out;
}

py::list snapshot_visited(py::handle iterable, py::handle visit) {
    py::list out;
    // The tuple is complete before the first visit, so changing the iterable during visits leaves
    // the returned list as it was.
    for (py::handle item : nodrix::snapshot(iterable)) {
        visit(item);
        out.append(item);
    }
    return out;
}

}  // namespace

// Each wrapper passes its host arguments to one helper, so tests can compare the helper's answers
// with the host's own.
NODRIX_MODULE(_common, m) {
    m.doc() = "Internal: the shared C++ helpers, exposed for tests.";
    // One small function twice: the module's own, behind the keyword guard,
    // and a copy made at each call, after the guard ran, with nothing in
    // front of it. The keyword guard's bench times the one against the other.
    m.def("keyword_probe", [](int a, int b) { return a + b; }, py::arg("a"), py::arg("b") = 0);
    // The inner function is named keyword_probe too, so its errors read like the guarded one's.
    m.def("unguarded_keyword_probe", [] {
        return py::cpp_function([](int a, int b) { return a + b; }, py::name("keyword_probe"), py::arg("a"),
                                py::arg("b") = 0);
    });
    m.def("float_repr", [](double v) { return nodrix::float_repr(v); }, py::arg("value"));
    m.def(
        "format_fixed", [](double v, int precision, bool plus) { return nodrix::format_fixed(v, precision, plus); },
        py::arg("value"), py::arg("precision"), py::arg("plus") = false);
    m.def(
        "fixed_form", [](py::handle v, int precision, bool plus) { return nodrix::fixed_form(v, precision, plus); },
        py::arg("value"), py::arg("precision"), py::arg("plus") = false);
    m.def(
        "format_exp", [](double v, int precision) { return nodrix::format_exp(v, precision); }, py::arg("value"),
        py::arg("precision"));
    m.def("quoted", [](py::handle text) { return nodrix::quoted(nodrix::arg_str(text, "text")); }, py::arg("text"));
    m.def("text_form", [](py::handle v) { return nodrix::text_form(v); }, py::arg("value"));
    m.def("text_value", [](py::handle v) { return nodrix::text_value(v); }, py::arg("value"));
    m.def(
        "closing_run",
        [](py::object resource, py::object work, const std::string &end, py::object os) {
            // Without os the resource goes to the plain Closing; with os it goes through
            // Closing::descriptor with that module.
            nodrix::Closing closing =
                os.is_none() ? nodrix::Closing(resource) : nodrix::Closing::descriptor(os, resource);
            // If work raises, neither close nor release runs here, and the error leaves the call
            // as closing goes out of scope.
            work();
            if (end == "close") closing.close();
            // An end word other than "close" or "release" calls neither.
            if (end == "release") closing.release();
        },
        py::arg("resource"), py::arg("work"), py::arg("end"), py::arg("os") = py::none());
    m.def("arg_str", [](py::handle v) { return nodrix::arg_str(v, "value"); }, py::arg("value"));
    m.def("arg_dict", [](py::handle v) { return nodrix::arg_dict(v, "value"); }, py::arg("value"));
    m.def("arg_list", [](py::handle v) { return nodrix::arg_list(v, "value"); }, py::arg("value"));
    m.def("arg_str_or_none", [](py::handle v) { return nodrix::arg_str_or_none(v, "value"); }, py::arg("value"));
    m.def("arg_int", [](py::handle v) { return nodrix::arg_int(v, "value"); }, py::arg("value"));
    m.def("arg_float", [](py::handle v) { return nodrix::arg_float(v, "value"); }, py::arg("value"));
    // all_boundaries defaults to false, splitting only at line feeds and carriage returns.
    m.def(
        "split_lines", [](const std::string &text, bool all) { return texts(nodrix::split_lines(text, all)); },
        py::arg("text"), py::arg("all_boundaries") = false);
    m.def("split_words", [](const std::string &text) { return texts(nodrix::split_words(text)); }, py::arg("text"));
    m.def("listed_lines", [](const std::string &text) { return texts(nodrix::listed_lines(text)); }, py::arg("text"));
    m.def(
        "last_lines", [](const std::string &text, size_t count) { return nodrix::last_lines(text, count); },
        py::arg("text"), py::arg("count"));
    m.def("error_status", [](const std::string &message) { return nodrix::error_status(message); }, py::arg("message"));
    m.def(
        "raise_from",
        [](py::handle kind, const std::string &message, py::handle cause) {
            // The cause is set as the current host error, then caught into an error_already_set,
            // which takes it off the indicator, so raise_from gets a real caught exception.
            py::set_error(py::type::handle_of(cause), cause);
            py::error_already_set caught;
            nodrix::raise_from(caught, kind, message);
        },
        py::arg("kind"), py::arg("message"), py::arg("cause"));
    // Both sweep every code point in one call each, rather than one host call per code point.
    m.def("str_space_code_points", [] { return code_points_where(nodrix::is_str_space); });
    m.def("white_space_code_points", [] { return code_points_where(nodrix::is_white_space); });
    m.def("decimal_digit_values", &decimal_digit_values);
    m.def("code_points", &code_points, py::arg("data"));
    m.def("code_point_count", [](py::handle text) { return nodrix::code_point_count(kept(text)); }, py::arg("text"));
    // A negative count fails pybind11's size_t conversion, so the call raises TypeError before the
    // helper runs.
    m.def("first_chars", &counted<nodrix::first_chars>, py::arg("text"), py::arg("count"));
    m.def("last_chars", &counted<nodrix::last_chars>, py::arg("text"), py::arg("count"));
    m.def("is_ascii", [](py::handle text) { return nodrix::is_ascii(kept(text)); }, py::arg("text"));
    m.def("ascii_lower", &changed<nodrix::ascii_lower>, py::arg("text"));
    m.def("ascii_upper", &changed<nodrix::ascii_upper>, py::arg("text"));
    m.def("lower_text", &changed<nodrix::lower_text>, py::arg("text"));
    // upper_text has more than one overload; the cast picks the one taking a string_view and
    // returning a std::string.
    m.def("upper_text", &changed<static_cast<std::string (*)(std::string_view)>(nodrix::upper_text)>, py::arg("text"));
    m.def("stripped", &changed<nodrix::stripped>, py::arg("text"));
    m.def(
        "replace_all",
        [](py::handle text, py::handle what, py::handle replacement) {
            // All three arguments are read with kept, so lone surrogates in any of them reach
            // replace_all.
            return nodrix::host_text(nodrix::replace_all(kept(text), kept(what), kept(replacement)));
        },
        py::arg("text"), py::arg("what"), py::arg("replacement"));
    m.def(
        "joined",
        [](py::handle pieces, py::handle separator) {
            return nodrix::host_text(nodrix::joined(strings_of(pieces), kept(separator)));
        },
        py::arg("pieces"), py::arg("separator"));
    m.def("utf8_view", &utf8_view, py::arg("text"), py::arg("policy"));
    // host_text and decoded_text both get raw bytes, so tests can compare how each treats invalid
    // UTF-8.
    m.def(
        "host_text", [](const py::bytes &data) { return nodrix::host_text(std::string_view(data)); }, py::arg("data"));
    m.def(
        "decoded_text", [](const py::bytes &data) { return nodrix::decoded_text(std::string_view(data)); },
        py::arg("data"));
    // std::optional converts through pybind11/stl.h, so a refused text comes back as None.
    m.def("trim_blanks", &nodrix::trim_blanks, py::arg("text"));
    m.def("ascii_int", &nodrix::ascii_int, py::arg("text"));
    m.def("ascii_float", &nodrix::ascii_float, py::arg("text"));
    m.def("grouped_float", &nodrix::grouped_float, py::arg("text"));
    m.def("decimal_float", &nodrix::decimal_float, py::arg("text"));
    m.def("float_text_kind", &float_text_kind, py::arg("text"));
    m.def("plain_float", &nodrix::plain_float, py::arg("text"));
    m.def("utc_offset_text", &nodrix::utc_offset_text, py::arg("total_seconds"));
    m.def(
        "split_fields", [](py::handle text) { return texts(nodrix::twin::split_fields(kept(text))); }, py::arg("text"));
    m.def(
        "join_fields",
        [](py::handle fields) { return nodrix::host_text(nodrix::twin::join_fields(strings_of(fields))); },
        py::arg("fields"));
    m.def(
        "named_field",
        [](py::handle key, py::handle value) {
            return nodrix::host_text(nodrix::twin::named_field(kept(key), kept(value)));
        },
        py::arg("key"), py::arg("value"));
    // overload_cast picks the handle overload of host_in, so any host item can be tested, not only
    // a str.
    m.def("host_in", py::overload_cast<py::handle, py::handle>(&nodrix::host_in), py::arg("container"),
          py::arg("item"));
    // Both keep the helpers' own names but take a visit callable, run on each entry after the
    // snapshot is taken.
    m.def("snapshot_items", &snapshot_items_visited, py::arg("mapping"), py::arg("visit"));
    m.def("snapshot", &snapshot_visited, py::arg("iterable"), py::arg("visit"));
    m.def("save_layer", [](py::handle layer) { nodrix::twin::save_layer(layer); }, py::arg("layer"));
    // replace_file gets the bytes object itself, not a std::string made from it.
    m.def(
        "replace_file", [](py::handle path, const py::bytes &data) { nodrix::replace_file(path, data); },
        py::arg("path"), py::arg("data"));
}
