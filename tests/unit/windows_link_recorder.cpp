// Stands in for a program the shell starts (a browser, this program on a link): writes the
// arguments it was started with, one a line in UTF-8, to the file named by ORV_LINK_RECORD.

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

int main() {
  wchar_t record[MAX_PATH];
  if (::GetEnvironmentVariableW(L"ORV_LINK_RECORD", record, MAX_PATH) == 0) return 2;
  int count = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (args == nullptr) return 3;
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, args[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, args[i], -1, arg.data(), size, nullptr, nullptr);
    arg.resize(arg.size() - 1);
    text += arg + "\n";
  }
  ::LocalFree(args);
  // Written under another name and moved into place, so a reader never sees half of it.
  const std::wstring partial = std::wstring(record) + L".partial";
  FILE* file = ::_wfopen(partial.c_str(), L"wb");
  if (file == nullptr) return 4;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return ::MoveFileExW(partial.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 5;
}
