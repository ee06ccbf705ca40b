// One pull attempt: the state its reader thread and the caller's thread share,
// and the reader thread itself.
#pragma once

#include <pybind11/pybind11.h>

#include "aggregation.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace imagewell {
namespace py = pybind11;

// While the reader runs it alone touches the progress, the kept lines and the
// hook failure; the caller reads the last two once the reader has ended, or,
// when it gave up waiting for an abandoned reader, with the GIL held (an
// `emit` begun after `abandon` keeps nothing). Whether the reader waits on the
// child, and since when, is the one value both read while both run.
class Attempt {
  public:
    Attempt(bool echo, py::object on_progress, py::object on_layers, LayerProgress progress);

    // One piece of output, on the reader thread with the GIL held: cleaned,
    // echoed, kept, fed to the progress and handed to the callbacks.
    void emit(std::string_view piece);

    // The reader handles what it took in (decodes, echoes, keeps, calls back)
    // between these two: output arrived at the first, and the wait on the
    // child begins anew at the second. That time is the reader's and the
    // callbacks', not the child's silence, however long it lasts.
    void begin_handling();
    void end_handling() { touch(); }
    void touch();  // the wait on the child's output begins now
    // Seconds the reader has waited on the child with nothing arriving; none
    // while it handles a read.
    double silence() const;

    // The caller gives up on the reader: nothing is echoed or called back
    // after the call under way, and the reader stops reading and closes its end.
    void abandon() { abandoned_ = true; }
    bool abandoned() const { return abandoned_; }

    // The child has exited: the reader takes in what its output holds at
    // once, handles all of it, says so, and then ends once the output has
    // been quiet a moment, without waiting for an end that a leftover helper
    // may withhold.
    void mark_child_exited() { child_exited_ = true; }
    bool child_exited() const { return child_exited_; }
    void mark_exit_output_handled();

    void mark_ended();
    // Wait with the GIL released; true once the reader has ended, or, for
    // the second, once it has handled what the child wrote before its exit.
    bool wait_ended(double seconds);
    bool wait_exit_output_handled(double seconds);

    const std::deque<std::string> &tail() const { return tail_; }
    // "<echo or callback> failed: <error>" of the first echo or callback that
    // raised, its first FAILURE_CHARS characters.
    const std::string &hook_failure() const { return hook_failure_; }

  private:
    template <typename Call>
    bool call_hook(const char *what, Call &&call);
    template <typename Done>
    bool wait_until(double seconds, Done &&done);

    const bool echo_;
    const py::object on_progress_;
    const py::object on_layers_;
    LayerProgress progress_;
    std::deque<std::string> tail_;
    std::string hook_failure_;
    // When the reader began to wait on the child, or a mark that it handles a
    // read: one value, so the supervisor never reads the start of a wait that
    // a read has ended, nor a read's start once it is handled.
    std::atomic<double> waiting_since_;
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> child_exited_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool exit_output_handled_ = false;
    bool ended_ = false;
};

// Starts the daemon reader thread of an attempt over the pseudo-terminal's
// master end, which the reader then owns and closes, or over the child's
// piped output. Returns the host thread.
py::object start_terminal_reader(const std::shared_ptr<Attempt> &attempt, int master);
py::object start_pipe_reader(const std::shared_ptr<Attempt> &attempt, py::object stream);

}  // namespace imagewell
