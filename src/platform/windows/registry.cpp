#include "platform/windows/registry.hpp"

#include <vector>

#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {
namespace {

Error registry_error(const char* what, LSTATUS status) {
  return make_error(std::string(what) + ": " + system_error_text(static_cast<DWORD>(status)));
}

}  // namespace

Result<std::optional<std::wstring>> read_string_value(HKEY root, const std::wstring& key,
                                                      const wchar_t* name) {
  DWORD type = 0;
  DWORD size = 0;
  LSTATUS status =
      ::RegGetValueW(root, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
    return std::optional<std::wstring>();
  }
  if (status != ERROR_SUCCESS) return registry_error("ler o registro", status);
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    return make_error("ler o registro: valor de outro tipo");
  }
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  status =
      ::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                     &type, buffer.data(), &size);
  if (status != ERROR_SUCCESS) return registry_error("ler o registro", status);
  return std::optional<std::wstring>(std::wstring(buffer.data()));
}

Status write_string_value(HKEY root, const std::wstring& key, const wchar_t* name,
                          const std::wstring& value) {
  HKEY handle = nullptr;
  LSTATUS status = ::RegCreateKeyExW(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &handle, nullptr);
  if (status != ERROR_SUCCESS) return registry_error("gravar no registro", status);
  status = ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(handle);
  if (status != ERROR_SUCCESS) return registry_error("gravar no registro", status);
  return Status::success();
}

Status delete_value(HKEY root, const std::wstring& key, const wchar_t* name) {
  const LSTATUS status = ::RegDeleteKeyValueW(root, key.c_str(), name);
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
    return Status::success();
  }
  return registry_error("apagar do registro", status);
}

std::optional<std::string> read_binary_value(HKEY root, const std::wstring& key,
                                             const wchar_t* name) {
  DWORD size = 0;
  if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_BINARY, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::string bytes(size, '\0');
  if (::RegGetValueW(root, key.c_str(), name, RRF_RT_REG_BINARY, nullptr, bytes.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

std::wstring quoted_program(const std::wstring& program) {
  return L"\"" + program + L"\"";
}

Result<std::wstring> running_executable() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return make_error("não consegui determinar o executável: " +
                        system_error_text(::GetLastError()));
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace orv::platform::windows_backend
