#pragma once

// Semantic versions (semver.org 2.0): parsing and precedence.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::update_formats {

struct SemVer {
  // Numeric parts are kept as their digit strings, so versions of any size compare right.
  std::string major;
  std::string minor;
  std::string patch;
  std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
  std::string build;                     // after "+"; plays no part in precedence
};

// Empty when `text` is not a semantic version (leading zeros, empty identifiers, a "v"
// prefix and missing parts are all refused).
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace orv::update_formats
