#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

typedef struct _SoupServerMessage SoupServerMessage;

namespace orv::panel {

// The request's path (still percent-encoded, as received) and, when present, "?" and query.
std::string path_with_query(SoupServerMessage* message);
std::string request_path(SoupServerMessage* message);

// The first value of a query parameter, percent-decoded.
std::optional<std::string> query_param(SoupServerMessage* message, const char* name);

std::string request_body(SoupServerMessage* message);

void reply(SoupServerMessage* message, unsigned status, const char* content_type,
           std::string_view body);
void reply_json(SoupServerMessage* message, unsigned status, const nlohmann::json& value);
void reply_not_found(SoupServerMessage* message);

// Serves a file from disk with a content type chosen by its extension; 404 when unreadable.
void reply_file(SoupServerMessage* message, const std::string& file_path);

Result<std::string> read_text_file(const std::string& file_path);

std::string html_escape(std::string_view text);

}  // namespace orv::panel
