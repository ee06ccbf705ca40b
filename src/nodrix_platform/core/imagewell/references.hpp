// Image references, architecture names and layer ids. Pure C++.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace imagewell {

// A reference that can only be an image name: not empty, not starting with
// "-" (which the container tool would read as an option), and free of white
// space and control characters.
bool is_image_reference(std::string_view image);

// The container tool's name for a lower-cased machine name ("x86_64" is
// "amd64", "aarch64" is "arm64"); any other name stands for itself.
std::string_view architecture_of_machine(std::string_view machine);

// Why a pull is refused: the image, the host's architecture and the
// architectures the registry ships, in ascending order.
std::string refusal_reason(std::string_view image, std::string_view host, std::vector<std::string> shipped);

// The container tool's short id of a layer digest: the part after its first
// ":", cut to 12 characters.
std::string_view short_layer_id(std::string_view digest);

}  // namespace imagewell
