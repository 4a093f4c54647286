// The application mark compiled in as the window icon: PNG renderings of
// packaging/linux/be.varnholt.erp.preprod.svg made at build time, the same
// images the package installs in the icon theme.
#pragma once

#include <cstdint>
#include <span>

namespace ivz {

struct IconImage {
  int size;  // width and height in pixels
  std::span<const std::uint8_t> png;
};

// Smallest first.
std::span<const IconImage> app_icon_images();

}  // namespace ivz
