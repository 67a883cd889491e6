#include "core/settings/settings_file.hpp"

#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/portable/atomic_file.hpp"

namespace orv::settings {
namespace {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += HEX[(c >> 4) & 0xf];
          out += HEX[c & 0xf];
        } else {
          out += c;  // UTF-8 is written as is, never as escapes
        }
    }
  }
  out += '"';
}

void append_optional_text(std::string& out, const std::optional<std::string>& value) {
  if (value) {
    append_json_string(out, *value);
  } else {
    out += "null";
  }
}

// Reads the top-level object event by event so that duplicates and types are judged on
// the text itself, not on a document a lenient parser has already merged.
class SettingsReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  Settings settings;

  bool null() override { return scalar(Value::Null); }
  bool boolean(bool value) override { return scalar(value ? Value::True : Value::False); }
  bool number_integer(number_integer_t) override { return scalar(Value::Other); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Value::Other); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Value::Other); }
  bool string(string_t& value) override { return scalar(Value::String, &value); }
  bool binary(binary_t&) override { return scalar(Value::Other); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (!nested_value_starts()) return false;
    ++depth_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return false;  // the document must be an object
    if (!nested_value_starts()) return false;
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    if (!keys_.insert(name).second) return false;  // a member given twice
    current_key_ = name;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Value { Null, True, False, String, Other };

  // A container opening as a member's value: only unknown members may hold one.
  bool nested_value_starts() {
    if (depth_ != 1) return true;
    return !is_known(current_key_);
  }

  static bool is_known(const std::string& key) {
    static const std::array<std::string_view, 6> KNOWN = {"server_url",     "shortcut_chat",
                                                          "shortcut_voice", "manual_updates",
                                                          "notch_off",      "member_area"};
    for (auto k : KNOWN)
      if (k == key) return true;
    return false;
  }

  bool scalar(Value kind, std::string* text = nullptr) {
    if (depth_ == 0) return false;  // the document must be an object
    if (depth_ > 1) return true;
    auto optional_text = [&](std::optional<std::string>& field) {
      if (kind == Value::Null) {
        field.reset();
        return true;
      }
      if (kind != Value::String) return false;
      field = *text;
      return true;
    };
    auto flag = [&](bool& field) {
      if (kind != Value::True && kind != Value::False) return false;
      field = kind == Value::True;
      return true;
    };
    if (current_key_ == "server_url") return optional_text(settings.server_url);
    if (current_key_ == "shortcut_chat") return optional_text(settings.shortcut_chat);
    if (current_key_ == "shortcut_voice") return optional_text(settings.shortcut_voice);
    if (current_key_ == "manual_updates") return flag(settings.manual_updates);
    if (current_key_ == "notch_off") return flag(settings.notch_off);
    if (current_key_ == "member_area") return flag(settings.member_area);
    return true;  // another member: skipped
  }

  int depth_ = 0;
  std::string current_key_;
  std::set<std::string> keys_;
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string serialize_settings(const Settings& settings) {
  std::string out = "{\n  \"server_url\": ";
  append_optional_text(out, settings.server_url);
  out += ",\n  \"shortcut_chat\": ";
  append_optional_text(out, settings.shortcut_chat);
  out += ",\n  \"shortcut_voice\": ";
  append_optional_text(out, settings.shortcut_voice);
  out += ",\n  \"manual_updates\": ";
  out += settings.manual_updates ? "true" : "false";
  out += ",\n  \"notch_off\": ";
  out += settings.notch_off ? "true" : "false";
  out += ",\n  \"member_area\": ";
  out += settings.member_area ? "true" : "false";
  out += "\n}";
  return out;
}

std::optional<Settings> parse_settings(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  text.remove_prefix(start);
  // The reader below would skip a byte-order mark silently; the file format has none.
  if (text.empty() || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  SettingsReader reader;
  // strict: only blanks may follow the value.
  if (!nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true)) {
    return std::nullopt;
  }
  return reader.settings;
}

Settings load_settings(const std::filesystem::path& path) {
  // What a save killed half-way left beside the file; the file itself is whole either way.
  platform::remove_leftover_temporaries(path);
  auto text = platform::read_whole_file(path);
  if (!text) return Settings{};
  return parse_settings(*text).value_or(Settings{});
}

void save_settings(const std::filesystem::path& path, const Settings& settings) {
  (void)platform::write_file_atomically(path, serialize_settings(settings));
}

}  // namespace orv::settings
