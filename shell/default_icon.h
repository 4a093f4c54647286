// The default window icon: the application mark drawn as 32 x 32 RGBA.
#pragma once

#include <cstdint>
#include <vector>

namespace ivz {

std::vector<std::uint8_t> default_window_icon();

}  // namespace ivz
