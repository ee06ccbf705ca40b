/*
 * Pure string checks and formatting for image pulls: a reference is validated by walking it code
 * point by code point, machine names map to the container tool's architecture names through a
 * fixed table, the refusal message lists the shipped architectures sorted, and a layer digest is
 * cut to its short id. The functions share no state and need no call order.
 */
#include "references.hpp"

#include "textclass.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace imagewell {

bool is_image_reference(std::string_view image) {
    if (image.empty() || image.front() == '-') return false;
    for (size_t at = 0; at < image.size();) {
        nodrix::CodePoint cp = nodrix::code_point_at(image, at);
        if (nodrix::is_str_space(cp.value) || is_control(cp.value)) return false;
        at += cp.size;
    }
    return true;
}

std::string_view architecture_of_machine(std::string_view machine) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> TABLE = {{
        {"x86_64", "amd64"},
        {"amd64", "amd64"},
        {"aarch64", "arm64"},
        {"arm64", "arm64"},
    }};
    for (const auto &[name, architecture] : TABLE)
        if (name == machine) return architecture;
    return machine;
}

std::string refusal_reason(std::string_view image, std::string_view host, std::vector<std::string> shipped) {
    // Byte order of UTF-8 is code-point order, as the host sorts text.
    std::sort(shipped.begin(), shipped.end());
    std::string reason(image);
    reason += " has no ";
    reason += host;
    reason += " build. The registry ships: ";
    reason += nodrix::joined(shipped, ", ");
    reason += ". Nodrix does not run a foreign architecture, so the pull is refused.";
    return reason;
}

std::string_view short_layer_id(std::string_view digest) {
    size_t colon = digest.find(':');
    // Without a ':' the whole digest is cut, so "sha256:0123456789abcdef" gives "0123456789ab" and
    // "0123456789abcdef" gives the same.
    if (colon != std::string_view::npos) digest.remove_prefix(colon + 1);
    return nodrix::first_chars(digest, 12);
}

}  // namespace imagewell
