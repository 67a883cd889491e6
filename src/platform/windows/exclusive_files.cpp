#include "platform/exclusive_files.hpp"

#include <windows.h>

#include <array>

#include "platform/secure_random.hpp"
#include "platform/windows/wide_text.hpp"

namespace orv::platform {
namespace {

using windows_backend::system_error_text;
using windows_backend::widen;

bool name_taken(DWORD error) {
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
}

NameClaimAttempt failed(DWORD error) {
  return {ClaimOutcome::Failed, system_error_text(error)};
}

}  // namespace

Result<std::filesystem::path> make_private_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
  constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
  DWORD error = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 16 && name_taken(error); ++attempt) {
    std::array<unsigned char, 8> random{};
    if (Status filled = fill_secure_random(random); !filled) return Error{filled.error()};
    std::wstring name = widen(prefix);
    for (unsigned char byte : random) name += static_cast<wchar_t>(LETTERS[byte % LETTERS.size()]);
    const std::filesystem::path folder = parent / name;
    // Inherits the parent's access rules: inside the user's profile, the user's alone.
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    error = ::GetLastError();
  }
  return make_error("criar pasta temporária em " + windows_backend::narrow(parent.native()) + ": " +
                    system_error_text(error));
}

NameClaimAttempt rename_no_replace(const std::filesystem::path& from,
                                   const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when anything has the name.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return {ClaimOutcome::Placed, {}};
  }
  const DWORD error = ::GetLastError();
  if (name_taken(error)) return {ClaimOutcome::Taken, {}};
  return failed(error);
}

NameClaimAttempt create_then_rename(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  HANDLE file = ::CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return name_taken(error) ? NameClaimAttempt{ClaimOutcome::Taken, {}} : failed(error);
  }
  ::CloseHandle(file);
  // Replaces only the empty file just created.
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return {ClaimOutcome::Placed, {}};
  }
  const DWORD error = ::GetLastError();
  ::DeleteFileW(to.c_str());
  return failed(error);
}

}  // namespace orv::platform
