// The container tool's output as the pull reads it: terminal escape sequences
// removed, redraws split into pieces, lines cleaned and kept, and the failure
// text built from the kept lines. Pure C++.
#pragma once

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace imagewell {

// Lower-case words that show the registry refused the credentials sent.
inline constexpr std::array<std::string_view, 4> REJECTED_CREDENTIAL_MARKERS = {
    "denied", "unauthorized", "insufficient_scope", "authentication required"};

// Lower-case words that show the tool's local credential helper failed.
inline constexpr std::array<std::string_view, 3> CREDENTIAL_ERROR_MARKERS = {"error getting credentials",
                                                                             "credential helper", "credentials"};

inline constexpr std::string_view CREDENTIAL_HELPER_HINT =
    "Docker's credential helper failed, so the pull never ran. This is not an image problem.\n"
    "   Try: docker logout <registry>, or clear ~/.docker/config.json and restart Docker Desktop.";

// How many cleaned lines an attempt keeps, and what its failure text takes of them.
inline constexpr size_t TAIL_LINES = 40;
inline constexpr size_t FAILURE_LINES = 5;
inline constexpr size_t FAILURE_CHARS = 300;

// The text without its colour and cursor sequences: ESC, "[", any run of
// digits, ";" and "?", and one ASCII letter.
std::string strip_ansi(std::string_view text);

// strip_ansi, then white space trimmed at both ends.
std::string clean_line(std::string_view piece);

// True when text.lower() holds one of the rejected-credential markers.
bool shows_rejected_credentials(std::string_view text);

// The credential-helper hint when text.lower() holds one of its markers.
std::optional<std::string_view> credential_helper_hint(std::string_view text);

// What the reader keeps of one piece of output: its first PIECE_HEAD and its
// last PIECE_TAIL bytes, in whole characters. The start is where the progress
// reads a layer id and a byte pair, the end is where the failure text takes
// its last characters; the middle of a longer piece is cut, so a peer that
// never ends a line costs bounded memory. A terminal's progress line is a few
// hundred bytes, far inside the bound.
inline constexpr size_t PIECE_HEAD = 16 * 1024;
inline constexpr size_t PIECE_TAIL = 16 * 1024;

// One piece of output while it grows, its middle cut once it outgrows the
// bound. The cut waits until a further PIECE_TAIL bytes have come, so each
// byte is moved a bounded number of times.
class BoundedPiece {
  public:
    void append(std::string_view more);
    std::string_view text() const { return text_; }
    bool empty() const { return text_.empty(); }
    void clear() { text_.clear(); }

  private:
    std::string text_;
};

// Output cut into pieces at its line ends: a terminal's text at every carriage
// return and line feed (a redraw ended by a carriage return is a piece of its
// own), a pipe's bytes at every line feed. What follows the last line end
// waits for more output, or for `finish`.
class PieceBuffer {
  public:
    explicit PieceBuffer(std::string_view ends) : ends_(ends) {}

    template <typename Emit>
    void add(std::string_view text, Emit &&emit) {
        for (;;) {
            size_t end = text.find_first_of(ends_);
            if (end == std::string_view::npos) break;
            pending_.append(text.substr(0, end));
            emit(pending_.text());
            pending_.clear();
            text.remove_prefix(end + 1);
        }
        pending_.append(text);
    }

    // What waits without a line end, emitted as a piece of its own.
    template <typename Emit>
    void finish(Emit &&emit) {
        if (pending_.empty()) return;
        emit(pending_.text());
        pending_.clear();
    }

  private:
    std::string_view ends_;
    BoundedPiece pending_;
};

// A piped line without the carriage returns and line feeds at its end.
std::string_view strip_line_ends(std::string_view line);

// Keeps the newest TAIL_LINES cleaned lines.
void keep_line(std::deque<std::string> &tail, std::string line);

// The failure text of an attempt: its last lines, trimmed, cut to their last
// FAILURE_CHARS characters, behind the credential-helper hint when they show
// that failure.
std::string failure_text(const std::deque<std::string> &tail);

// "pull stalled (no output for <seconds>s)"
std::string stall_text(long long seconds);

}  // namespace imagewell
