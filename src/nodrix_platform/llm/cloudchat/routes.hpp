// The addresses of the OpenAI-compatible routes. Pure C++.
#pragma once

#include <string>
#include <string_view>

namespace cloudchat {

// `route` under the API's version prefix: a base address typed with its
// "/v1" is used as it stands, and no second "/v1" is added.
inline std::string api_route(std::string_view base_url, std::string_view route) {
    std::string url(base_url);
    if (!base_url.ends_with("/v1")) url += "/v1";
    url += route;
    return url;
}

}  // namespace cloudchat
