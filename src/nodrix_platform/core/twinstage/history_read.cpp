// load_product_history: a product's run history lines, parsed into records
// and put in wall-clock order.
#include "twinstage.hpp"

#include "layers.hpp"
#include "nodrix/bind.hpp"
#include "nodrix/errors.hpp"
#include "nodrix/host.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/mappings.hpp"
#include "nodrix/numtext.hpp"
#include "nodrix/strings.hpp"
#include "nodrix/textform.hpp"
#include "nodrix/twin/vocabulary.hpp"
#include "nodrix/twin/history_fields.hpp"
#include "stamps.hpp"

#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_map>
#include <vector>

namespace twinstage {

namespace twin = nodrix::twin;
using nodrix::bound;
using nodrix::utf8;

namespace {

// float(text) as the host converts it; a null object when the host refuses it.
// The raw C API here and below stands in for pybind11 on the history reader's
// hot path, which bench/bench_twinstage_history.py measures.
py::object float_of_text(std::string_view text) {
    nodrix::FloatText kind = nodrix::float_text_kind(text);
    if (kind == nodrix::FloatText::refused) return py::object();
    if (kind == nodrix::FloatText::plain)
        if (std::optional<double> value = nodrix::plain_float(text)) return py::float_(*value);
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

template <typename Value>
using TextMap = std::unordered_map<std::string, Value, nodrix::TextHash, std::equal_to<>>;

// Record keys are the field keys lower-cased by the host's rules; lines repeat
// the same few keys, so each is made once per call.
class KeyCache {
  public:
    const Key &operator[](std::string_view key) {
        auto found = keys_.find(key);
        if (found != keys_.end()) return found->second;
        // The key comes from an escaping view, so its lower case is valid UTF-8.
        std::string lower = nodrix::lower_text(key);
        Role role = lower == twin::DOMAIN_FIELD      ? Role::domain
                    : lower == twin::TIMESTAMP_FIELD ? Role::timestamp
                                                     : Role::other;
        return keys_.emplace(std::string(key), Key{py::str(lower), role}).first->second;
    }

    const py::str raw{"raw"}, timestamp{twin::TIMESTAMP_FIELD}, type{twin::TYPE_FIELD}, domain{twin::DOMAIN_FIELD};

  private:
    TextMap<Key> keys_;
};

// The wall-clock time that orders a record by its stamp text: the writers'
// own forms are read here, any other ISO form by the host's parser, then the
// legacy form; a stamp that none of them reads sorts first.
class StampOrder {
  public:
    explicit StampOrder(py::handle m) : m_(m) {}

    // `text` is the stamp as host text, for the host's parser.
    WallClock operator()(std::string_view stamp, py::handle text) {
        WallClock when = EARLIEST;
        if (canonical_stamp(stamp, when) || compact_stamp(stamp, when)) return when;
        // The host's ISO parser reads nothing that does not begin with an ASCII digit.
        if (!stamp.empty() && nodrix::is_ascii_digit(stamp[0]) && iso_parse(text, when)) return when;
        if (legacy_stamp(stamp, when)) return when;
        return EARLIEST;
    }

  private:
    bool iso_parse(py::handle text, WallClock &when) {
        if (!fromisoformat_) fromisoformat_ = bound(m_, "datetime").attr("fromisoformat");
        PyObject *result = PyObject_CallOneArg(fromisoformat_.ptr(), text.ptr());
        if (!result) {
            // A refusal is an answer, not an error: no C++ exception for it.
            if (!PyErr_ExceptionMatches(PyExc_ValueError)) throw py::error_already_set();
            PyErr_Clear();
            return false;
        }
        py::object parsed = py::reinterpret_steal<py::object>(result);
        auto part = [&parsed](const char *name) { return parsed.attr(name).cast<int>(); };
        when = wall_clock(part("year"), part("month"), part("day"), part("hour"), part("minute"), part("second"),
                          part("microsecond"));
        return true;
    }

    py::handle m_;
    py::object fromisoformat_;
};

void set_item(py::handle record, py::handle key, py::handle value) {
    if (PyDict_SetItem(record.ptr(), key.ptr(), value.ptr()) < 0) throw py::error_already_set();
}

// A history line as UTF-8, and how its pieces become host text.
class LineText {
  public:
    explicit LineText(py::handle raw) : raw_(checked_line(raw)), text_(raw, nodrix::LoneSurrogates::escape) {}

    std::string_view view() const { return text_.text(); }
    // Views into the text outlive this object unless it is a copy of the line.
    bool views_last() const { return !text_.copied(); }

    // A piece of the line as host text: a slice of the line object itself
    // when the line is ASCII (its byte offsets are then its indexes), else
    // made from the escaped text. The host's own ASCII flag answers at once
    // on this hot path (bench/bench_twinstage_history.py).
    py::object text_of(std::string_view piece) const {
        Py_ssize_t start = piece.data() - view().data(), size = static_cast<Py_ssize_t>(piece.size());
        if (!text_.copied() && PyUnicode_IS_ASCII(raw_.ptr())) return nodrix::text_slice(raw_, start, start + size);
        return py::str(piece.data(), piece.size());
    }

  private:
    static py::handle checked_line(py::handle raw) {
        if (!PyUnicode_Check(raw.ptr()))
            nodrix::raise(PyExc_TypeError,
                          "history line must be str, not " + utf8(py::type::handle_of(raw).attr("__name__")));
        return raw;
    }

    py::handle raw_;
    nodrix::Utf8View text_;  // a line holding lone surrogates is an escaped copy
};

struct Record {
    WallClock order;
    py::object fields;  // the record's dict
};

// Parses history lines into records. Lines repeat the same keys, and often
// the same values, in the same places, so a field's key and value objects are
// the previous line's when the text at that place is the same; the views into
// earlier lines stay valid because the caller's list holds every line until
// parsing ends.
class HistoryParser {
  public:
    explicit HistoryParser(py::handle m) : order_(m) {}

    Record parse(py::handle raw) {
        LineText line(raw);
        py::object record = py::reinterpret_steal<py::object>(PyDict_New());
        if (!record) throw py::error_already_set();
        set_item(record, keys_.raw, raw);
        bool has_domain = false;
        std::string_view stamp;
        py::object stamp_text;  // null once a numeric "timestamp" field has replaced the stamp
        size_t place = 0;
        twin::for_each_field(line.view(), [&](std::string_view piece) {
            if (place++ == 0) {
                stamp = piece;
                stamp_text = line.text_of(piece);
                set_item(record, keys_.timestamp, stamp_text);
                return;
            }
            size_t eq = piece.find(twin::KEY_VALUE_SEPARATOR);
            if (eq == std::string_view::npos) return;
            std::string_view key_text = piece.substr(0, eq), value_text = piece.substr(eq + 1);
            Placed &at = placed(place - 2);
            if (!at.key || at.key_text != key_text) {
                at.key_text = key_text;
                at.key = &keys_[key_text];
            }
            if (!at.value || at.value_text != value_text) {
                at.value_text = value_text;
                at.value = float_of_text(value_text);
                at.value_is_text = !at.value;
                if (at.value_is_text) at.value = line.text_of(value_text);
            }
            set_item(record, at.key->text, at.value);
            if (at.key->role == Role::domain) {
                has_domain = true;
                set_item(record, keys_.type, type_of(value_text));
            } else if (at.key->role == Role::timestamp) {
                stamp = value_text;
                stamp_text = at.value_is_text ? at.value : py::object();
            }
        });
        if (!line.views_last()) previous_.clear();
        if (!has_domain) {
            std::string domain;
            PyObject *type = PyDict_GetItemWithError(record.ptr(), keys_.type.ptr());
            if (type) {
                domain = nodrix::text_form(py::reinterpret_borrow<py::object>(type));
                domain = nodrix::replace_all(domain, twin::SIMULATED_TYPE_PREFIX, "");
            } else if (PyErr_Occurred()) {
                throw py::error_already_set();
            }
            set_item(record, keys_.domain, py::str(domain));
        }
        // A stamp replaced by a numeric "timestamp" field cannot be read as a time.
        WallClock order = stamp_text ? order_(stamp, stamp_text) : EARLIEST;
        return {order, std::move(record)};
    }

  private:
    // The field that the previous line held at one place: its key, and its
    // value as text and as made (a float or a text; either is immutable, so
    // equal texts share one object).
    struct Placed {
        std::string_view key_text;
        const Key *key = nullptr;
        std::string_view value_text;
        py::object value;
        bool value_is_text = false;
    };

    Placed &placed(size_t place) {
        if (place >= previous_.size()) previous_.resize(place + 1);
        return previous_[place];
    }

    // The simulated-run type of the domain field's text, one text per domain.
    const py::object &type_of(std::string_view domain) {
        auto found = types_.find(domain);
        if (found != types_.end()) return found->second;
        std::string type = twin::SIMULATED_TYPE_PREFIX;
        type += domain;
        return types_.emplace(std::string(domain), py::str(type)).first->second;
    }

    KeyCache keys_;
    std::vector<Placed> previous_;
    TextMap<py::object> types_;
    StampOrder order_;
};

// The records of the lines, ordered by their stamps; lines of equal stamps
// keep their reading order.
py::list parse_history(py::handle m, const py::list &lines) {
    HistoryParser parser(m);
    std::vector<py::object> records;
    std::vector<std::pair<WallClock, size_t>> order;  // (stamp, reading position)
    records.reserve(lines.size());
    order.reserve(lines.size());
    for (py::handle line : lines) {
        Record record = parser.parse(line);
        order.emplace_back(record.order, records.size());
        records.push_back(std::move(record.fields));
    }
    std::sort(order.begin(), order.end());  // positions break ties: equal stamps keep their reading order

    py::list result(records.size());
    for (size_t i = 0; i < order.size(); ++i)
        PyList_SET_ITEM(result.ptr(), static_cast<Py_ssize_t>(i), records[order[i].second].release().ptr());
    return result;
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
                py::list layer_history = layer_lines(prim_spec, twin::RESULTS_HISTORY);
                if (PyList_SetSlice(lines.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, layer_history.ptr()) < 0)
                    throw py::error_already_set();
            }
        }
    }
    if (lines.empty()) {
        // Neither result layer holds a line: the composed value decides.
        py::object product = bound(m, "load_product")(usda_path);
        py::object composed = nodrix::get_or(product, twin::RESULTS_HISTORY, py::list());
        lines = py::reinterpret_steal<py::list>(PySequence_List(composed.ptr()));
        if (!lines) throw py::error_already_set();
    }
    // The parse keeps views into these lines: the list is this call's own, so
    // nothing the host runs meanwhile can drop one.
    return parse_history(m, lines);
}

}  // namespace

void register_history_read(py::module_ &m) {
    nodrix::def_on_module(m, "load_product_history", &load_product_history, py::arg("usda_path"),
                          "The history lines of the prototype and benchmark layers (else the composed resultsHistory), "
                          "each parsed into a record of its raw text, timestamp, key=value fields, type and domain, "
                          "ordered by their written wall-clock time.");
}

}  // namespace twinstage
