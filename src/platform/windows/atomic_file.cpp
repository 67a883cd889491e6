#include "platform/portable/atomic_file.hpp"

#include <windows.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/secure_random.hpp"
#include "platform/windows/wide_text.hpp"

namespace orv::platform {
namespace {

using windows_backend::system_error_text;

// A temporary name is the target's name, a dot and this many letters or digits.
constexpr size_t TEMPORARY_LETTERS = 6;
constexpr std::string_view LETTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

Error last_error(const char* what) {
  return make_error(std::string(what) + ": " + system_error_text(::GetLastError()));
}

// The file a write really lands in: a symbolic link stays a link and the file it points to
// is replaced, as an editor saving through the link would do.
std::filesystem::path write_target(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) return path;
  std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
  return error ? path : target;
}

bool is_temporary_of(const std::wstring& name, const std::wstring& base) {
  if (name.size() != base.size() + 1 + TEMPORARY_LETTERS || !name.starts_with(base + L'.'))
    return false;
  for (size_t i = base.size() + 1; i < name.size(); ++i) {
    const wchar_t c = name[i];
    if (c > 0x7F || LETTERS.find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// Opens a new temporary file beside `target`. Others may read it and rename or delete it
// only through a handle that shares it (the final move does), never open it for writing.
HANDLE create_temporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<unsigned char, TEMPORARY_LETTERS> random{};
    if (!fill_secure_random(random)) return INVALID_HANDLE_VALUE;
    std::wstring name = target.filename().native() + L'.';
    for (unsigned char byte : random) name += static_cast<wchar_t>(LETTERS[byte % LETTERS.size()]);
    temp = target.parent_path() / name;
    HANDLE handle = ::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return handle;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path target = write_target(path);
  // The folder may have been removed while the program runs: a save puts it back rather than
  // losing the change.
  std::error_code ignored;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ignored);

  std::filesystem::path temp;
  // Kept open until the file has its name: a later start's clean-up cannot remove a temporary
  // file that a save is still writing, while one a killed save left behind is free to go.
  std::unique_ptr<void, HandleCloser> file(create_temporary(target, temp));
  if (file.get() == INVALID_HANDLE_VALUE) return last_error("criar arquivo temporário");
  const auto fail = [&](const char* what) {
    Error error = last_error(what);
    file.reset();
    ::DeleteFileW(temp.c_str());
    return error;
  };
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(left, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), data, chunk, &written, nullptr)) return fail("gravar");
    data += written;
    left -= written;
  }
  if (!::FlushFileBuffers(file.get())) return fail("gravar");
  if (!::MoveFileExW(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail("substituir");
  }
  return Status::success();
}

void remove_leftover_temporaries(const std::filesystem::path& path) {
  const std::filesystem::path target = write_target(path);
  const std::wstring base = target.filename().native();
  std::error_code error;
  std::filesystem::directory_iterator entries(target.parent_path(), error);
  if (error) return;
  for (const auto& entry : entries) {
    if (!is_temporary_of(entry.path().filename().native(), base) || !entry.is_regular_file(error)) {
      continue;
    }
    // Sharing nothing: this open fails while a writer still holds the file, and deleting
    // through it on close leaves nothing another process could be handed.
    HANDLE handle =
        ::CreateFileW(entry.path().c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                      FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
}

}  // namespace orv::platform
