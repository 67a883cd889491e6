#pragma once

// An application icon: the same picture as PNG images of several sizes, from which each
// place that shows it takes the size it needs.

#include <string>
#include <vector>

namespace orv::platform {

struct Icon {
  std::vector<std::string> png_images;  // encoded PNG files
};

}  // namespace orv::platform
