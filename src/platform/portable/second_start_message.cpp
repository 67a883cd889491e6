#include "platform/portable/second_start_message.hpp"

#include <nlohmann/json.hpp>

namespace orv::platform {
namespace {

std::string body_of(const SecondStart& start) {
  nlohmann::json message = {{"args", start.args}, {"cwd", start.cwd}};
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string encode_second_start(const SecondStart& start) {
  std::string body = body_of(start);
  if (body.size() > MAX_SECOND_START_MESSAGE || start.args.size() > MAX_SECOND_START_ARGS) {
    SecondStart bare{{}, start.cwd.size() < 4096 ? start.cwd : std::string()};
    if (!start.args.empty()) bare.args.push_back(start.args.front());
    body = body_of(bare);
    if (body.size() > MAX_SECOND_START_MESSAGE) body = body_of({{""}, ""});
  }
  const auto size = static_cast<uint32_t>(body.size());
  std::string framed;
  framed.reserve(MESSAGE_LENGTH_BYTES + body.size());
  for (int shift = 24; shift >= 0; shift -= 8) framed += static_cast<char>((size >> shift) & 0xff);
  framed += body;
  return framed;
}

std::optional<std::size_t> second_start_body_length(const std::array<unsigned char, 4>& prefix) {
  std::size_t size = 0;
  for (unsigned char byte : prefix) size = (size << 8) | byte;
  if (size == 0 || size > MAX_SECOND_START_MESSAGE) return std::nullopt;
  return size;
}

std::optional<SecondStart> parse_second_start(std::string_view body) {
  if (body.size() > MAX_SECOND_START_MESSAGE) return std::nullopt;
  auto message = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  auto args = message.find("args");
  auto cwd = message.find("cwd");
  if (args == message.end() || cwd == message.end() || !args->is_array() || !cwd->is_string()) {
    return std::nullopt;
  }
  if (args->empty() || args->size() > MAX_SECOND_START_ARGS) return std::nullopt;
  SecondStart start;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    start.args.push_back(arg.get<std::string>());
  }
  start.cwd = cwd->get<std::string>();
  return start;
}

}  // namespace orv::platform
