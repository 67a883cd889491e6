#pragma once

// The few registry steps the facilities need, on keys of the current user.

#include <windows.h>

#include <optional>
#include <string>

#include "support/result.hpp"

namespace orv::platform::windows_backend {

// A string value (REG_SZ or REG_EXPAND_SZ, not expanded); empty when the key or the value is
// missing, an error when it cannot be read or is of another type.
Result<std::optional<std::wstring>> read_string_value(HKEY root, const std::wstring& key,
                                                      const wchar_t* name);
// Creates the key when needed. `name` null sets the key's default value.
Status write_string_value(HKEY root, const std::wstring& key, const wchar_t* name,
                          const std::wstring& value);
// A missing key or value is no error.
Status delete_value(HKEY root, const std::wstring& key, const wchar_t* name);
// A binary value's bytes; empty when missing.
std::optional<std::string> read_binary_value(HKEY root, const std::wstring& key,
                                             const wchar_t* name);

// The program path as the one quoted argument of a command line: "C:\Program Files\x.exe".
// Windows paths cannot hold a double quote, so no escaping is needed inside.
std::wstring quoted_program(const std::wstring& program);

// The full path of this process's executable.
Result<std::wstring> running_executable();

}  // namespace orv::platform::windows_backend
