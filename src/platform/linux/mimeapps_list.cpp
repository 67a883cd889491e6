#include "platform/linux/mimeapps_list.hpp"

#include <optional>
#include <vector>

namespace orv::platform::linux_backend {
namespace {

constexpr std::string_view DEFAULTS_GROUP = "Default Applications";

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::optional<std::string_view> group_name(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

std::optional<std::string_view> key_of(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  const auto equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return trim(line.substr(0, equals));
}

}  // namespace

std::string set_default_application(std::string_view text, std::string_view key,
                                    std::string_view value) {
  // Lines with their own line ending, so untouched lines come back exactly as they were.
  std::vector<std::string_view> lines;
  for (std::size_t begin = 0; begin < text.size();) {
    const auto end = text.find('\n', begin);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(begin, next - begin));
    begin = next;
  }
  const std::string entry = std::string(key) + "=" + std::string(value) + "\n";

  std::string out;
  bool in_defaults = false;
  bool written = false;
  std::optional<std::size_t> first_group_end;  // where the group's header ends in `out`
  for (std::string_view line : lines) {
    const std::string_view content = line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
    if (auto group = group_name(content)) {
      in_defaults = *group == DEFAULTS_GROUP;
      out += line;
      if (in_defaults && !first_group_end) {
        if (!line.ends_with('\n')) out += '\n';
        first_group_end = out.size();
      }
      continue;
    }
    if (in_defaults && key_of(content) == key) {
      if (!written) out += entry;
      written = true;
      continue;
    }
    out += line;
  }
  if (written) return out;
  if (first_group_end) {
    out.insert(*first_group_end, entry);
    return out;
  }
  if (!out.empty() && !out.ends_with('\n')) out += '\n';
  if (!out.empty()) out += '\n';
  out += "[" + std::string(DEFAULTS_GROUP) + "]\n" + entry;
  return out;
}

}  // namespace orv::platform::linux_backend
