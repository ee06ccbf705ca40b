// The hardware tools: running them, and reading what they and the kernel's files print.
#include "hostfit.hpp"

namespace hostfit {

namespace {

// Length of the line separator that starts at `at`, 0 when none does.
size_t separator_length(std::string_view text, size_t at, bool all_boundaries) {
    // Callers keep `at` inside `text`; the byte is read unsigned so it is compared by its numeric
    // value.
    unsigned char c = static_cast<unsigned char>(text[at]);
    // A CR followed by LF is one separator of length 2, so "a\r\nb" splits into "a" and "b" with
    // no empty line between them.
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (c == '\n') return 1;
    // Without all_boundaries only CR and LF end a line; the remaining checks apply only to the
    // wider set.
    if (!all_boundaries) return 0;
    if (c == '\v' || c == '\f' || (c >= 0x1c && c <= 0x1e)) return 1;
    std::string_view rest = text.substr(at);
    // Multi-byte boundaries are matched as whole UTF-8 byte runs; substr clamps at the end of the
    // text, so a run cut short there matches nothing.
    if (rest.substr(0, 2) == "\xc2\x85") return 2;
    if (rest.substr(0, 3) == "\xe2\x80\xa8" || rest.substr(0, 3) == "\xe2\x80\xa9") return 3;
    return 0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// str.split() also breaks at the ASCII information separators.
bool is_field_break(char c) { return is_space(c) || (c >= 0x1c && c <= 0x1f); }

}  // namespace

// The lines are views into `text`, which must outlive them. A final separator adds no empty last
// line, and empty text gives no lines: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text, bool all_boundaries) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t at = 0; at < text.size();) {
        size_t length = separator_length(text, at, all_boundaries);
        if (length == 0) {
            ++at;
            continue;
        }
        lines.push_back(text.substr(start, at - start));
        at += length;
        start = at;
    }
    // Text after the last separator is a line even with no separator of its own.
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Runs of breaks count as one, and leading or trailing breaks give no empty fields, so " a \x1f b
// " gives "a" and "b". The result views into `text`.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_field_break(text[at])) ++at;
        size_t start = at;
        while (at < text.size() && !is_field_break(text[at])) ++at;
        // Trailing breaks leave an empty run at the end, which is dropped.
        if (at > start) fields.push_back(text.substr(start, at - start));
    }
    return fields;
}

// Rounds down, not toward zero as C++ division does: with divisor 2, -7 gives quotient -3 and
// remainder -1, so the result is -4.
long long floor_div(long long value, long long divisor) {
    long long quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

// Runs the command with its output captured as text, under PROGRAM_TIMEOUT_SECONDS. The host's
// result object is returned as is, and an error raised by the host propagates to the caller.
py::object run_program(std::initializer_list<const char *> argv) {
    py::list command;
    for (const char *part : argv) command.append(part);
    return nodrix::host_attr("subprocess", "run")(command, py::arg("capture_output") = true,
                                                  py::arg("text") = true,
                                                  py::arg("timeout") = PROGRAM_TIMEOUT_SECONDS);
}

}  // namespace hostfit
