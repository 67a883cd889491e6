#include "platform/portable/rolled_back_version.hpp"

#include "platform/portable/atomic_file.hpp"

namespace orv::platform {
namespace {

// A version is a short line; anything longer in the file is not one of ours.
constexpr std::size_t MAX_VERSION_BYTES = 256;

}  // namespace

Status remember_rolled_back_version(const std::filesystem::path& config_folder,
                                    const std::string& version) {
  return write_file_atomically(config_folder / ROLLED_BACK_VERSION_FILE, version + "\n");
}

std::string rolled_back_version(const std::filesystem::path& config_folder) {
  auto text = read_whole_file(config_folder / ROLLED_BACK_VERSION_FILE);
  if (!text || text->size() > MAX_VERSION_BYTES) return {};
  std::string version = text->substr(0, text->find('\n'));
  return version;
}

}  // namespace orv::platform
