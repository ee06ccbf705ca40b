// The reader thread of a pull attempt: reads the child's output, renews the
// time of the latest output, and emits each piece.
#include "attempt.hpp"

#include "cleaning.hpp"
#include "imagewell.hpp"

#include "nodrix/errors.hpp"

#include <array>
#include <cerrno>
#include <chrono>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

namespace imagewell {

namespace {

constexpr size_t READ_SIZE = 4096;
// How often a reader blocked on a silent terminal looks whether it was
// abandoned; once the child has exited, a terminal this long quiet has
// nothing more of it.
constexpr int ABANDON_CHECK_MS = 100;

double monotonic_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string describe(const py::error_already_set &err) {
    py::object error = err.value();
    std::string kind = py::str(py::type::handle_of(error).attr("__name__"));
    std::string message = py::str(error);
    return message.empty() ? kind : kind + ": " + message;
}

// Ends a reading: its descriptor closed (when it owns one), then the caller told.
struct EndOfReading {
    Attempt &attempt;
    int owned_fd;
    ~EndOfReading() {
#ifndef _WIN32
        if (owned_fd >= 0) ::close(owned_fd);
#endif
        attempt.mark_ended();
    }
};

py::object start_thread(py::cpp_function target) {
    py::object thread = nodrix::host_attr(host::host_thread)(py::arg("target") = target, py::arg("name") = "imagewell-pull",
                                                       py::arg("daemon") = true);
    thread.attr("start")();
    return thread;
}

#ifndef _WIN32
// The next chunk of the terminal: its size, 0 at the end (or once abandoned,
// or once the child has exited and the terminal is drained), -1 on an error
// (an input/output error once the child side is gone).
ssize_t next_chunk(const Attempt &attempt, int master, char *buffer) {
    py::gil_scoped_release release;
    for (;;) {
        if (attempt.abandoned()) return 0;
        pollfd ready{master, POLLIN, 0};
        int events = ::poll(&ready, 1, ABANDON_CHECK_MS);
        if (events < 0 && errno == EINTR) continue;
        if (events < 0) return -1;
        // A helper the child left behind may hold the terminal open for good.
        if (events == 0 && attempt.child_exited()) return 0;
        if (events == 0) continue;
        ssize_t got = ::read(master, buffer, READ_SIZE);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return got;
    }
}

void read_terminal(const std::shared_ptr<Attempt> &attempt, int master) {
    EndOfReading end{*attempt, master};
    PieceBuffer pieces;
    std::array<char, READ_SIZE> chunk;
    for (;;) {
        ssize_t got = next_chunk(*attempt, master, chunk.data());
        if (got <= 0) return;
        // Any output, printable or not, is a sign of life.
        attempt->touch();
        // Each chunk is decoded on its own; a piece without a line end at the
        // close is dropped with `pieces`.
        std::string text = decode_replace(chunk.data(), static_cast<size_t>(got));
        pieces.add(text, [&](std::string_view piece) { attempt->emit(piece); });
    }
}
#endif

void emit_line(Attempt &attempt, BoundedPiece &line) {
    std::string text = decode_replace(line.text().data(), line.text().size());
    line.clear();
    attempt.emit(strip_line_ends(text));
}

void read_pipe(const std::shared_ptr<Attempt> &attempt, const py::object &stream) {
    EndOfReading end{*attempt, -1};
    if (stream.is_none()) return;
    try {
        py::object readline = stream.attr("readline");
        BoundedPiece line;
        // Read in parts, so a line that never ends is kept to its bound as it comes.
        for (;;) {
            py::bytes part = readline(READ_SIZE);
            std::string_view raw = part;
            if (raw.empty()) break;
            attempt->touch();
            // Drained to the end even when nobody reads it any more.
            if (attempt->abandoned()) continue;
            line.append(raw);
            if (raw.back() == '\n') emit_line(*attempt, line);
        }
        if (!line.empty() && !attempt->abandoned()) emit_line(*attempt, line);
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_OSError) && !err.matches(PyExc_ValueError)) throw;
    }
    try {
        stream.attr("close")();
    } catch (py::error_already_set &err) {
        if (!err.matches(PyExc_OSError)) throw;
    }
}

}  // namespace

Attempt::Attempt(bool echo, py::object on_progress, py::object on_layers, LayerProgress progress)
    : echo_(echo),
      on_progress_(std::move(on_progress)),
      on_layers_(std::move(on_layers)),
      progress_(std::move(progress)),
      last_output_(monotonic_now()) {}

template <typename Call>
bool Attempt::call_hook(const char *what, Call &&call) {
    try {
        call();
        return true;
    } catch (py::error_already_set &err) {
        // The reader goes on draining, so the child never blocks on a full
        // terminal; the caller's code is not called again.
        hook_failure_ = std::string(what) + " failed: " + describe(err);
        return false;
    }
}

void Attempt::emit(std::string_view piece) {
    if (abandoned()) return;
    std::string line = clean_line(piece);
    if (line.empty()) return;
    bool hooks = hook_failure_.empty();
    if (echo_ && hooks)
        hooks = call_hook("echo", [&] { nodrix::host_attr(host::print_line)(py::str(line), py::arg("flush") = true); });
    keep_line(tail_, line);
    if ((on_layers_.is_none() && on_progress_.is_none()) || !hooks) return;

    std::optional<double> percent = progress_.feed(line);
    if (!on_layers_.is_none()) {
        LayerProgress::Readout readout = progress_.layers();
        if (!call_hook("on_layers callback", [&] { on_layers_(readout.finished, count_or_none(readout.planned)); }))
            return;
    }
    if (!on_progress_.is_none() && percent) call_hook("on_progress callback", [&] { on_progress_(*percent); });
}

void Attempt::touch() { last_output_ = monotonic_now(); }

double Attempt::silence() const { return monotonic_now() - last_output_; }

void Attempt::mark_ended() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    ended_signal_.notify_all();
}

bool Attempt::wait_ended(double seconds) {
    py::gil_scoped_release release;
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_signal_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                                  [this] { return ended_; });
}

py::object start_terminal_reader(const std::shared_ptr<Attempt> &attempt, int master) {
#ifdef _WIN32
    (void)attempt;
    (void)master;
    nodrix::raise(PyExc_RuntimeError, "no pseudo-terminal on this platform");
#else
    try {
        return start_thread(py::cpp_function([attempt, master]() { read_terminal(attempt, master); }));
    } catch (...) {
        // The reader never ran, so it never took the master end over.
        ::close(master);
        attempt->mark_ended();
        throw;
    }
#endif
}

py::object start_pipe_reader(const std::shared_ptr<Attempt> &attempt, py::object stream) {
    try {
        return start_thread(py::cpp_function([attempt, stream]() { read_pipe(attempt, stream); }));
    } catch (...) {
        attempt->mark_ended();
        throw;
    }
}

}  // namespace imagewell
