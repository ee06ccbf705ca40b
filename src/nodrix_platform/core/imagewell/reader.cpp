// The reader thread of a pull attempt: reads the child's output from its
// terminal or pipe, marks when it handles what it read and when it waits on
// the child again, and emits each piece.
#include "attempt.hpp"

#include "cleaning.hpp"
#include "imagewell.hpp"

#include "nodrix/errors.hpp"
#include "nodrix/hosttext.hpp"
#include "nodrix/keywords.hpp"
#include "nodrix/strings.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#else
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

namespace imagewell {

namespace {

constexpr size_t READ_SIZE = 4096;
// How often a reader waiting on silent output looks whether it was abandoned
// or the child has exited; once the child has exited and its output was
// taken in, output this long quiet has nothing more of it.
constexpr int ABANDON_CHECK_MS = 100;
// What the child wrote before its exit is what its terminal or pipe holds at
// that moment: a pipe says how much it holds, a terminal says only part of it
// and holds less than this. The take stops there, so a helper that writes as
// fast as it is read cannot make it endless.
constexpr size_t EXIT_TAKE_FLOOR = 64 * 1024;
#ifdef _WIN32
// A pipe on Windows cannot be waited on, only looked into.
constexpr DWORD PIPE_LOOK_MS = 10;
#endif

double monotonic_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The wait's start while the reader handles a read: no time is after it.
constexpr double HANDLING = std::numeric_limits<double>::infinity();

// The UTF-8 of the first `chars` characters of a host str, the rest unread:
// a caller's text may be megabytes. The slice ends at the str's own end, so
// no length is asked of it: a subclass's __len__ is the caller's code.
std::string first_text(py::handle text, size_t chars) {
    return nodrix::utf8(nodrix::text_slice(text, 0, static_cast<Py_ssize_t>(chars)));
}

// The first `chars` characters of the name the error's type holds, read
// without the attribute lookup that a metaclass could answer with code of its
// own (raw C API: pybind11 has no equal); the C name should even that fail.
std::string held_type_name(py::handle error, size_t chars) {
    PyTypeObject *type = Py_TYPE(error.ptr());
    if (PyObject *name = PyType_GetName(type)) return first_text(py::reinterpret_steal<py::str>(name), chars);
    PyErr_Clear();
    return std::string(nodrix::first_chars(type->tp_name, chars));
}

// "<what> failed: <type>: <text>" of a hook's error, or without its text, cut
// to its first FAILURE_CHARS characters as docker's failure text is cut to
// its last: what failed and the error's type lead it. The error's text is the
// caller's code, which may raise or give no str; the reader must go on
// draining whatever it does, so that text is given up rather than let out.
// Its name and its text are read only through calls that run none of the
// caller's code (a str subclass's __len__ included), and no host error
// leaves here: the note is what the reader has to say.
std::string hook_note(const char *what, const py::error_already_set &err) {
    std::string note = std::string(what) + " failed: ";
    try {
        py::handle error = err.value();
        note += held_type_name(error, FAILURE_CHARS);
        // An error is none of the values text_form spells itself: its text
        // is str()'s, taken only as far as the cut.
        py::str message(error);
        if (PyUnicode_GET_LENGTH(message.ptr()) > 0) note += ": " + first_text(message, FAILURE_CHARS);
    } catch (py::error_already_set &) {
        // What was read so far stands: a note that names less is still one.
    }
    return std::string(nodrix::first_chars(note, FAILURE_CHARS));
}

// The reader handles what it took in, rather than waits on the child: the
// stall bound does not run, whatever the callbacks take.
class Handling {
  public:
    explicit Handling(Attempt &attempt) : attempt_(attempt) { attempt_.begin_handling(); }
    ~Handling() { attempt_.end_handling(); }
    Handling(const Handling &) = delete;
    Handling &operator=(const Handling &) = delete;

  private:
    Attempt &attempt_;
};

// Ends a reading: the output closed (the terminal's end, or the host stream
// that owns the pipe's), then the caller told.
struct EndOfReading {
    Attempt &attempt;
    int terminal_fd;
    py::object stream;
    ~EndOfReading() {
#ifndef _WIN32
        if (terminal_fd >= 0) ::close(terminal_fd);
#endif
        if (!stream.is_none()) {
            try {
                stream.attr("close")();
            } catch (py::error_already_set &) {
                // Nothing is read from it any more; its close has nothing to tell.
            }
        }
        attempt.mark_ended();
    }
};

py::object start_thread(py::handle target) {
    py::object thread = nodrix::host_attr(host::threading_thread)(
        py::arg("target") = target, py::arg("name") = "imagewell-pull", py::arg("daemon") = true);
    thread.attr("start")();
    return thread;
}

enum class Look { data, quiet, end };

// One look at the output, with the GIL released by the caller: waits up to
// `wait_ms` for some and reads what is there, at most READ_SIZE bytes into
// `buffer`. The end is the end of a pipe, or the input/output error of a
// terminal whose child side is gone.
#ifndef _WIN32
Look look(int fd, char *buffer, int wait_ms, size_t &got) {
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        int events = ::poll(&ready, 1, wait_ms);
        if (events < 0 && errno == EINTR) continue;
        if (events < 0) return Look::end;
        if (events == 0) return Look::quiet;
        ssize_t count = ::read(fd, buffer, READ_SIZE);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (count <= 0) return Look::end;
        got = static_cast<size_t>(count);
        return Look::data;
    }
}

size_t waiting_bytes(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 && count > 0 ? static_cast<size_t>(count) : 0;
}
#else
HANDLE pipe_handle(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

Look look(int fd, char *buffer, int wait_ms, size_t &got) {
    HANDLE pipe = pipe_handle(fd);
    ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(wait_ms);
    for (;;) {
        DWORD available = 0;
        // Fails with a broken pipe once every writer is gone.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return Look::end;
        if (available > 0) {
            DWORD count = 0;
            DWORD wanted = available < READ_SIZE ? available : static_cast<DWORD>(READ_SIZE);
            if (!ReadFile(pipe, buffer, wanted, &count, nullptr) || count == 0) return Look::end;
            got = count;
            return Look::data;
        }
        if (GetTickCount64() >= until) return Look::quiet;
        Sleep(PIPE_LOOK_MS);
    }
}

size_t waiting_bytes(int fd) {
    DWORD available = 0;
    return PeekNamedPipe(pipe_handle(fd), nullptr, 0, nullptr, &available, nullptr) ? available : 0;
}
#endif

// The next chunk of output, waited for in slices: quiet once the child has
// exited and nothing came within a slice, the end once abandoned.
Look next_chunk(const Attempt &attempt, int fd, char *buffer, size_t &got) {
    py::gil_scoped_release release;
    for (;;) {
        if (attempt.abandoned()) return Look::end;
        Look seen = look(fd, buffer, ABANDON_CHECK_MS, got);
        if (seen != Look::quiet || attempt.child_exited()) return seen;
    }
}

// What the output holds now, read without waiting.
struct Held {
    std::vector<std::string> reads;
    bool ended = false;
};

Held take_held(int fd) {
    py::gil_scoped_release release;
    Held held;
    std::array<char, READ_SIZE> buffer;
    size_t limit = std::max(waiting_bytes(fd), EXIT_TAKE_FLOOR);
    for (size_t taken = 0; taken < limit;) {
        size_t got = 0;
        Look seen = look(fd, buffer.data(), 0, got);
        if (seen == Look::quiet) break;
        if (seen == Look::end) {
            held.ended = true;
            break;
        }
        held.reads.emplace_back(buffer.data(), got);
        taken += got;
    }
    return held;
}

// Reads the output to its end and hands each piece to the attempt. A
// terminal's reads are decoded one by one and cut at carriage returns and line
// feeds; a piece without a line end at the close is dropped. A pipe's lines
// are cut at line feeds and decoded whole; a last line without one is a line.
void read_output(Attempt &attempt, int fd, bool terminal) {
    PieceBuffer pieces(terminal ? "\r\n" : "\n");
    auto emit = [&](std::string_view piece) {
        if (terminal) {
            attempt.emit(piece);
            return;
        }
        std::string line = decode_replace(piece.data(), piece.size());
        attempt.emit(strip_line_ends(line));
    };
    // Called within a Handling: any output, printable or not, is a sign of
    // life, and so is a held read taken up.
    auto handle = [&](const char *data, size_t size) {
        if (terminal)
            pieces.add(decode_replace(data, size), emit);
        else
            pieces.add(std::string_view(data, size), emit);
    };
    std::array<char, READ_SIZE> chunk;
    bool took_held = false;
    for (;;) {
        if (!took_held && attempt.child_exited()) {
            took_held = true;
            // All the child wrote is in its terminal or pipe now: it is taken
            // in at once and handled however long that takes. What comes
            // after is a helper's, read while the caller's grace lasts.
            bool ended = false;
            {
                Handling handling(attempt);
                Held held = take_held(fd);
                for (const std::string &read : held.reads) {
                    if (attempt.abandoned()) return;
                    handle(read.data(), read.size());
                }
                // The child's last line is whole once the child is gone.
                if (!terminal) pieces.finish(emit);
                ended = held.ended;
            }
            attempt.mark_exit_output_handled();
            if (ended) break;
        }
        size_t got = 0;
        Look seen = next_chunk(attempt, fd, chunk.data(), got);
        if (seen == Look::end) break;
        if (seen == Look::quiet) {
            // A helper the child left behind may hold the output open for good.
            if (took_held) break;
            continue;
        }
        Handling handling(attempt);
        handle(chunk.data(), got);
    }
    if (!terminal) {
        Handling handling(attempt);
        pieces.finish(emit);
    }
}

}  // namespace

Attempt::Attempt(bool echo, py::object on_progress, py::object on_layers, LayerProgress progress)
    : echo_(echo),
      on_progress_(std::move(on_progress)),
      on_layers_(std::move(on_layers)),
      progress_(std::move(progress)),
      waiting_since_(monotonic_now()) {}

template <typename Call>
bool Attempt::call_hook(const char *what, Call &&call) {
    if (abandoned()) return false;
    try {
        call();
        return true;
    } catch (py::error_already_set &err) {
        // The reader goes on draining, so the child never blocks on a full
        // terminal; the caller's code is not called again.
        hook_failure_ = hook_note(what, err);
        return false;
    }
}

void Attempt::emit(std::string_view piece) {
    if (abandoned()) return;
    std::string line = clean_line(piece);
    if (line.empty()) return;
    bool hooks = hook_failure_.empty();
    if (echo_ && hooks)
        hooks = call_hook("echo", [&] {
            nodrix::host_attr(host::builtins_print)(nodrix::decoded_text(line), py::arg("flush") = true);
        });
    if (abandoned()) return;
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

void Attempt::begin_handling() { waiting_since_ = HANDLING; }

void Attempt::touch() { waiting_since_ = monotonic_now(); }

double Attempt::silence() const {
    // The clock before the wait's start: a read handled in between shows in
    // what is loaded, so the silence never runs on from a wait already ended.
    double now = monotonic_now();
    double since = waiting_since_;
    return since == HANDLING ? 0.0 : std::max(now - since, 0.0);
}

void Attempt::mark_exit_output_handled() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        exit_output_handled_ = true;
    }
    changed_.notify_all();
}

void Attempt::mark_ended() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
}

template <typename Done>
bool Attempt::wait_until(double seconds, Done &&done) {
    py::gil_scoped_release release;
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)), done);
}

bool Attempt::wait_ended(double seconds) {
    return wait_until(seconds, [this] { return ended_; });
}

bool Attempt::wait_exit_output_handled(double seconds) {
    return wait_until(seconds, [this] { return ended_ || exit_output_handled_; });
}

py::object start_terminal_reader(const std::shared_ptr<Attempt> &attempt, int master) {
#ifdef _WIN32
    (void)attempt;
    (void)master;
    nodrix::raise(PyExc_RuntimeError, "no pseudo-terminal on this platform");
#else
    try {
        return start_thread(nodrix::make_function("read_terminal", [attempt, master]() {
            EndOfReading end{*attempt, master, py::none()};
            read_output(*attempt, master, true);
        }));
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
        int fd = stream.is_none() ? -1 : stream.attr("fileno")().cast<int>();
        return start_thread(nodrix::make_function("read_pipe", [attempt, stream, fd]() {
            EndOfReading end{*attempt, -1, stream};
            if (fd >= 0) read_output(*attempt, fd, false);
        }));
    } catch (...) {
        attempt->mark_ended();
        throw;
    }
}

}  // namespace imagewell
