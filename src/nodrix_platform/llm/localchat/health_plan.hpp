// The staged health check's rules: where the server runs, which listed model
// stands for the configured one, and how the load test retries. Pure C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace localchat {

// Plain substring tests: any other name or loopback form counts as remote.
inline bool on_this_machine(std::string_view host) {
    return host.find("localhost") != std::string_view::npos || host.find("127.0.0.1") != std::string_view::npos;
}

// Tags are not compared: a configured name is served by any listed name that
// begins with its part before the first ":".
inline bool offers_model(const std::vector<std::string> &listed, std::string_view model) {
    std::string_view base = model.substr(0, model.find(':'));
    for (const std::string &name : listed)
        if (std::string_view(name).starts_with(base)) return true;
    return false;
}

// A remote server is given more, evenly spaced chances: its model may be
// loading behind a slower link.
inline int load_test_attempts(bool remote) { return remote ? 4 : 3; }

// Seconds to wait after failed attempt `attempt` (counted from 0).
inline long long load_test_pause(int attempt, bool remote) { return remote ? 3 : 1LL << attempt; }

}  // namespace localchat
