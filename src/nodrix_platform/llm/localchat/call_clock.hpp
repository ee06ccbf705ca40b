// The clock of the model-server call running on this thread. A time-out
// given to the HTTP layer bounds each read, and a server that trickles its
// answer a byte at a time never lets one expire; so every wait inside a call
// is cut to what is left of the call's own time-out. Pure C++.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace localchat {

using CallClock = std::chrono::steady_clock;

// When the running call began; none outside a call, where waits keep the
// bounds they were given.
inline thread_local std::optional<CallClock::time_point> call_started;

// Marks one call for as long as it lives. A call made inside another one (a
// load-test attempt inside the health check) counts from its own start.
class WholeCall {
  public:
    WholeCall() : outer_(call_started) { call_started = CallClock::now(); }
    ~WholeCall() { call_started = outer_; }
    WholeCall(const WholeCall &) = delete;
    WholeCall &operator=(const WholeCall &) = delete;

  private:
    std::optional<CallClock::time_point> outer_;
};

// Seconds left of a call allowed `time_out` seconds in all; none outside a call.
inline std::optional<double> seconds_left(double time_out) {
    if (!call_started) return std::nullopt;
    return time_out - std::chrono::duration<double>(CallClock::now() - *call_started).count();
}

// The bound for one wait: `wait` (none: unbounded) cut to what is left.
inline std::optional<double> cut_wait(std::optional<double> wait, double left) {
    return wait ? std::min(*wait, left) : left;
}

}  // namespace localchat
