#pragma once

#include <span>
#include <string>

namespace orv::update_formats {

// The URL-safe base64 alphabet ("-" and "_" for "+" and "/"), without "=" padding.
std::string base64url_encode(std::span<const unsigned char> bytes);

}  // namespace orv::update_formats
