// How a client names its server in messages. Pure C++.
#pragma once

#include "nodrix/strings.hpp"

#include <string>
#include <string_view>

namespace localchat {

// The configured address without its scheme: every "http://" removed, then
// every "https://"; port and path stay.
inline std::string server_host(std::string_view base_url) {
    return nodrix::replace_all(nodrix::replace_all(base_url, "http://", ""), "https://", "");
}

}  // namespace localchat
