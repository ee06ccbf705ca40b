// load_product_history: a product's run history lines, parsed into records
// and put in wall-clock order.
#include "twinstage.hpp"

#include "history_fields.hpp"
#include "layers.hpp"
#include "nodrix/args.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/vocabulary.hpp"
#include "stamps.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;
using nodrix::bound;
using nodrix::utf8;

namespace {

struct Field {
    std::string_view key;
    std::string_view value;
};

// A history line cut at every "|": its first piece is the stamp; later pieces
// count only when they hold "=", split at the first one.
struct SplitLine {
    std::string_view stamp;
    std::vector<Field> fields;
};

SplitLine split_history_line(std::string_view line) {
    std::vector<std::string_view> pieces = split_fields(line);
    SplitLine split;
    split.stamp = pieces.front();
    for (size_t i = 1; i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        size_t eq = piece.find('=');
        if (eq != std::string_view::npos) split.fields.push_back({piece.substr(0, eq), piece.substr(eq + 1)});
    }
    return split;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-] digits [. digits] [e [+-] digits], with at least one mantissa digit.
bool plain_numeral(std::string_view text) {
    size_t i = 0, n = text.size(), digits = 0;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < n && is_digit(text[i]); ++i) ++digits;
    if (i < n && text[i] == '.')
        for (++i; i < n && is_digit(text[i]); ++i) ++digits;
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        size_t exponent = 0;
        for (; i < n && is_digit(text[i]); ++i) ++exponent;
        if (exponent == 0) return false;
    }
    return i == n;
}

// Whether the host's float() may accept a text that is no plain numeral:
// blanks around it, digit-group underscores, other scripts' digits, inf, nan.
bool host_may_accept(std::string_view text) {
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80 || c == '_' || (u >= 0x09 && u <= 0x0d) || (u >= 0x1c && u <= 0x20)) return true;
    }
    std::string_view word = text.substr(!text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0);
    auto spells = [word](std::string_view lower) {
        return word.size() == lower.size() &&
               std::equal(word.begin(), word.end(), lower.begin(),
                          [](char c, char l) { return std::tolower(static_cast<unsigned char>(c)) == l; });
    };
    return spells("inf") || spells("infinity") || spells("nan");
}

// float(text) as the host converts it; a null object when the host refuses it.
py::object host_float_of(std::string_view text) {
    if (plain_numeral(text)) {
        std::string_view digits = text[0] == '+' ? text.substr(1) : text;
        double value = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (ec == std::errc() && end == digits.data() + digits.size()) return py::float_(value);
    } else if (!host_may_accept(text)) {
        return py::object();
    }
    py::str as_text(text.data(), text.size());
    PyObject *number = PyFloat_FromString(as_text.ptr());
    if (number) return py::reinterpret_steal<py::object>(number);
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
    PyErr_Clear();
    return py::object();
}

enum class Role { other, domain, timestamp };

struct Key {
    py::object text;
    Role role;
};

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Record keys are the field keys lower-cased by the host's rules; lines repeat
// the same few keys, so each is made once per call.
class KeyCache {
  public:
    const Key &operator[](std::string_view key) {
        auto found = keys_.find(key);
        if (found != keys_.end()) return found->second;
        bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        py::object lowered;
        if (ascii) {
            std::string lower(key);
            for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            lowered = py::str(lower);
        } else {
            lowered = py::str(key.data(), key.size()).attr("lower")();
        }
        std::string text = utf8(lowered);
        Role role = text == "domain" ? Role::domain : text == "timestamp" ? Role::timestamp : Role::other;
        return keys_.emplace(std::string(key), Key{lowered, role}).first->second;
    }

    const py::str raw{"raw"}, timestamp{"timestamp"}, type{"type"}, domain{"domain"};

  private:
    std::unordered_map<std::string, Key, TextHash, std::equal_to<>> keys_;
};

// The wall-clock time that orders a record by its stamp text: the writers'
// own form is read here, any other ISO form by the host's parser, then the
// legacy form; a stamp that none of them reads sorts first.
WallClock stamp_order(py::handle m, std::string_view stamp) {
    WallClock when = EARLIEST;
    if (canonical_stamp(stamp, when)) return when;
    try {
        py::object parsed = bound(m, "datetime").attr("fromisoformat")(py::str(stamp.data(), stamp.size()));
        auto part = [&parsed](const char *name) { return parsed.attr(name).cast<int>(); };
        return wall_clock(part("year"), part("month"), part("day"), part("hour"), part("minute"), part("second"),
                          part("microsecond"));
    } catch (py::error_already_set &err) {
        if (!nodrix::error_is(err, PyExc_ValueError)) throw;
    }
    if (legacy_stamp(stamp, when)) return when;
    return EARLIEST;
}

struct Record {
    WallClock order;
    py::dict fields;
};

Record parse_record(py::handle m, py::handle raw, KeyCache &keys) {
    if (!PyUnicode_Check(raw.ptr()))
        nodrix::raise(PyExc_TypeError,
                      "history line must be str, not " + utf8(py::type::handle_of(raw).attr("__name__")));
    Py_ssize_t size = 0;
    const char *data = PyUnicode_AsUTF8AndSize(raw.ptr(), &size);
    std::string escaped;
    if (!data) {
        PyErr_Clear();
        escaped = utf8(raw);  // a line holding lone surrogates
        data = escaped.data();
        size = static_cast<Py_ssize_t>(escaped.size());
    }
    std::string_view line(data, static_cast<size_t>(size));
    SplitLine split = split_history_line(line);

    py::dict record;
    record[keys.raw] = raw;
    record[keys.timestamp] = py::str(split.stamp.data(), split.stamp.size());
    bool has_domain = false;
    bool stamp_is_text = true;
    std::string_view stamp = split.stamp;
    for (const Field &field : split.fields) {
        const Key &key = keys[field.key];
        py::object value = host_float_of(field.value);
        bool is_text = !value;
        if (is_text) value = py::str(field.value.data(), field.value.size());
        record[key.text] = value;
        if (key.role == Role::domain) {
            has_domain = true;
            std::string type = "simulated:";
            type += field.value;
            record[keys.type] = py::str(type);
        } else if (key.role == Role::timestamp) {
            stamp_is_text = is_text;
            stamp = field.value;
        }
    }
    if (!has_domain) {
        std::string domain;
        if (record.contains(keys.type)) {
            domain = nodrix::text_form(record[keys.type]);
            const std::string marker = "simulated:";
            for (size_t at = domain.find(marker); at != std::string::npos; at = domain.find(marker, at))
                domain.erase(at, marker.size());
        }
        record[keys.domain] = py::str(domain);
    }
    // A stamp replaced by a numeric "timestamp" field cannot be read as a time.
    WallClock order = stamp_is_text ? stamp_order(m, stamp) : EARLIEST;
    return {order, std::move(record)};
}

py::list load_product_history(py::handle m, py::handle usda_path) {
    py::list lines;
    py::object stage = open_stage(m, usda_path);
    if (!stage.is_none()) {
        py::object prim = stage.attr("GetDefaultPrim")();
        if (prim.attr("IsValid")().cast<bool>()) {
            py::object prim_path = prim.attr("GetPath")();
            for (const char *stem : {twin::PROTOTYPE_LAYER, twin::BENCHMARK_LAYER}) {
                // Only the layer's own opinion counts, not the composed value.
                py::object layer = find_layer_by_name(m, stage, py::str(stem));
                if (layer.is_none()) continue;
                py::object prim_spec = layer.attr("GetPrimAtPath")(prim_path);
                if (prim_spec.is_none()) continue;
                for (py::handle line : layer_lines(prim_spec, twin::RESULTS_HISTORY)) lines.append(line);
            }
        }
    }
    if (lines.empty()) {
        // Neither result layer holds a line: the composed value decides.
        py::object product = bound(m, "load_product")(usda_path);
        lines = py::list(product.attr("get")(twin::RESULTS_HISTORY, py::list()));
    }

    KeyCache keys;
    std::vector<Record> records;
    records.reserve(lines.size());
    for (py::handle line : lines) records.push_back(parse_record(m, line, keys));
    std::stable_sort(records.begin(), records.end(),
                     [](const Record &a, const Record &b) { return a.order < b.order; });

    py::list result(records.size());
    for (size_t i = 0; i < records.size(); ++i) result[i] = std::move(records[i].fields);
    return result;
}

}  // namespace

void register_history_read(py::module_ &m) {
    nodrix::def_on_module(
        m, "load_product_history", &load_product_history, py::arg("usda_path"),
        "The history lines of the prototype and benchmark layers (else the composed resultsHistory), "
        "each parsed into a record of its raw text, timestamp, key=value fields, type and domain, "
        "ordered by their written wall-clock time.");
}

}  // namespace twinstage
