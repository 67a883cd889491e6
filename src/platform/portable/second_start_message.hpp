#pragma once

// What a later start sends the running instance: a 4-byte big-endian length, then that many
// bytes of JSON {"args": [...], "cwd": "..."}. Both sides bound the size; the reader treats
// the bytes as untrusted.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/single_instance.hpp"

namespace orv::platform {

inline constexpr std::size_t MAX_SECOND_START_MESSAGE = 256 * 1024;
inline constexpr std::size_t MAX_SECOND_START_ARGS = 1024;
inline constexpr std::size_t MESSAGE_LENGTH_BYTES = 4;

// The framed message. Bytes that are not UTF-8 are replaced. When the arguments would make it
// larger than the bound, only the program path is sent: the instance then just comes to the
// front, which is what a start without a usable link does.
std::string encode_second_start(const SecondStart& start);

// The body's length from its 4-byte prefix; nothing when it is zero or over the bound.
std::optional<std::size_t> second_start_body_length(const std::array<unsigned char, 4>& prefix);

// The body (without prefix), when it is an object with "args", a non-empty array of at most
// MAX_SECOND_START_ARGS strings, and "cwd", a string.
std::optional<SecondStart> parse_second_start(std::string_view body);

}  // namespace orv::platform
