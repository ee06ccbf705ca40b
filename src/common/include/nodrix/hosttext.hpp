// Host texts: where text crosses between the host and C++ (the UTF-8 of a
// host str, and a host str of UTF-8 bytes), and tests and slices of host texts
// in code points without a call back into the host (attribute keys are matched
// by prefix and suffix on hot paths; prefixes and suffixes are host texts the
// caller makes once).
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <string_view>

namespace nodrix {
namespace py = pybind11;

// What the UTF-8 of a host str does with a lone surrogate, which UTF-8 cannot
// hold; each caller names the one it needs:
//   escape: spelled as the host's "backslashreplace" does (\udXXX), for text
//           that is shown, written or compared as text;
//   keep:   encoded as itself ("surrogatepass"), three bytes that order as the
//           code point does and decode back to the same str;
//   refuse: the host's UnicodeEncodeError.
enum class LoneSurrogates { escape, keep, refuse };

// The UTF-8 of a host str: a view of the host's own copy when it has one
// (every str without lone surrogates), else a copy made by the policy. The
// view object holds the str, so the view lives as long as the view object,
// even for a str made just for it.
class Utf8View {
  public:
    Utf8View(py::handle text, LoneSurrogates policy);
    std::string_view text() const { return copied_ ? std::string_view(copy_) : std::string_view(data_, size_); }
    // Whether the view is a copy of the str's text (views into it then end with this object).
    bool copied() const { return copied_; }

  private:
    py::object held_;
    const char *data_ = nullptr;
    size_t size_ = 0;
    bool copied_ = false;
    std::string copy_;
};

// The UTF-8 of a host str as a string of its own, lone surrogates escaped.
std::string utf8(py::handle text);

// A host str from UTF-8 bytes, bad bytes replaced (U+FFFD) rather than raising:
// for what a peer wrote.
py::str decoded_text(std::string_view bytes);

// The host str of UTF-8 that a view keeping lone surrogates gave (or that C++
// made from such text): a lone surrogate comes back as itself.
py::str host_text(std::string_view text);

// A host text made once, interned, for the words and keys a hot path
// compares or writes; callers keep it in a function-local static. It lives
// as long as the process and is never released: the interpreter may finalise
// before static destructors run.
PyObject *interned(std::string_view text);

// text.lower() and text.upper() of UTF-8 text, as the host's str methods do
// them; ASCII text, the usual case, without a call back into the host.
std::string lower_text(std::string_view text);
std::string upper_text(std::string_view text);

// prefix + text.upper() for a str `text` and an ASCII `prefix`, as one host
// str; an ASCII text is written straight into it, without a call back into the
// host (the gate report's requirement ids, bench/bench_kpijudge_gates.py).
py::str upper_text(py::handle text, std::string_view prefix);

// text.startswith(prefix) and text.endswith(suffix) for a str `text`.
bool starts_with(py::handle text, py::handle prefix);
bool ends_with(py::handle text, py::handle suffix);

// text[start:end] for a str `text`, with indexes inside it.
py::object text_slice(py::handle text, Py_ssize_t start, Py_ssize_t end);
py::object text_slice(py::handle text, Py_ssize_t start);

// text + tail for two strs.
py::object text_concat(py::handle text, py::handle tail);

// text.rfind(ch): the code-point index of the last `ch`, or -1.
Py_ssize_t last_index_of(py::handle text, Py_UCS4 ch);

}  // namespace nodrix
