#pragma once

// The URL record the parser works on: the components one by one, before serialisation.

#include <cstdint>
#include <optional>
#include <string>

#include "url/url.hpp"

namespace orv::url {

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<uint16_t> port;
  // The serialised path: each segment preceded by "/" (no segments: empty), or the opaque
  // path. Keeping it as one string makes appending and popping segments cheap.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  static UrlRecord from(const Url& url);
  // The URL serialiser.
  Url to_url() const;
};

}  // namespace orv::url
