#include <nlohmann/json.hpp>

#include "platform/portable/atomic_file.hpp"
#include "platform/portable/window_state_file.hpp"

namespace orv::platform {
namespace {

using nlohmann::json;

std::optional<WindowStateRecord> record_from_json(const json& value) {
  if (!value.is_object()) return std::nullopt;
  WindowStateRecord record;
  auto read_int = [&](const char* key, int& out) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_number_integer()) return false;
    out = it->get<int>();
    return true;
  };
  auto read_bool = [&](const char* key, bool& out) {
    auto it = value.find(key);
    if (it == value.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  bool complete =
      read_int("width", record.width) && read_int("height", record.height) &&
      read_int("x", record.x) && read_int("y", record.y) &&
      read_bool("maximized", record.maximized) && read_bool("visible", record.visible) &&
      read_bool("decorations", record.decorations) && read_bool("fullscreen", record.fullscreen);
  if (!complete || record.width <= 0 || record.height <= 0) return std::nullopt;
  return record;
}

json record_to_json(const WindowStateRecord& record) {
  return json{{"width", record.width},
              {"height", record.height},
              {"x", record.x},
              {"y", record.y},
              {"maximized", record.maximized},
              {"visible", record.visible},
              {"decorations", record.decorations},
              {"fullscreen", record.fullscreen}};
}

}  // namespace

WindowStateFile::WindowStateFile(std::filesystem::path path) : path_(std::move(path)) {
  remove_leftover_temporaries(path_);
  auto text = read_whole_file(path_);
  if (!text) return;
  json root = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return;
  for (const auto& [label, value] : root.items()) {
    if (auto record = record_from_json(value)) records_[label] = *record;
  }
}

std::optional<WindowStateRecord> WindowStateFile::restore(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = records_.find(label);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

void WindowStateFile::remember(const std::string& label, const WindowStateRecord& record) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = records_.try_emplace(label, record);
  if (!inserted) {
    if (it->second == record) return;
    it->second = record;
  }
  save_locked();
}

void WindowStateFile::save_locked() {
  json root = json::object();
  for (const auto& [label, record] : records_) root[label] = record_to_json(record);
  std::error_code ignored;
  std::filesystem::create_directories(path_.parent_path(), ignored);
  (void)write_file_atomically(path_, root.dump(2));
}

}  // namespace orv::platform
