// The Windows facilities over the real Win32 API (under wine in CI): known folders, the Run
// key, the URL scheme's registration and the shell opening what it registered, the opener's
// refusals and the user notification state.

#include <gmock/gmock.h>
#include <windows.h>

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/windows/autostart.hpp"
#include "platform/windows/deep_links.hpp"
#include "platform/windows/opener.hpp"
#include "platform/windows/paths.hpp"
#include "platform/windows/registry.hpp"
#include "platform/windows/user_notification_state.hpp"

namespace orv::platform::windows_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A registry key of the current user's that the test owns, removed with everything under it.
class ScratchKey {
 public:
  explicit ScratchKey(std::wstring path) : path_(std::move(path)) { remove(); }
  ~ScratchKey() { remove(); }
  const std::wstring& path() const { return path_; }

 private:
  void remove() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  std::wstring path_;
};

std::wstring test_key(const wchar_t* what) {
  return std::wstring(L"Software\\OrvVeskTests\\") + std::to_wstring(::GetCurrentProcessId()) +
         L"\\" + what;
}

fs::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR folder = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(id, 0, nullptr, &folder), S_OK);
  fs::path path = folder != nullptr ? fs::path(folder) : fs::path();
  ::CoTaskMemFree(folder);
  return path;
}

TEST(KnownFolderPathsTest, ConfigurationLivesInTheRoamingApplicationDataUnderTheIdentifier) {
  KnownFolderPaths paths;
  auto config = paths.config_dir();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(*config, known_folder(FOLDERID_RoamingAppData) / L"br.com.zazudozariz.vesk");
  auto downloads = paths.downloads_dir();
  ASSERT_TRUE(downloads.ok()) << downloads.error();
  EXPECT_EQ(*downloads, known_folder(FOLDERID_Downloads));
  EXPECT_TRUE(downloads->is_absolute());
}

TEST(KnownFolderPathsTest, UserNameOutsideTheCodePageSurvivesIntoThePath) {
  // A profile of a user named "José Ñandú 李" (not in any single-byte code page): the roaming
  // folder the shell reports is moved there for the test.
  const std::wstring profile = L"C:\\users\\Jos\u00e9 \u00d1and\u00fa \u674e";
  const std::wstring roaming = profile + L"\\AppData\\Roaming";
  fs::create_directories(fs::path(roaming));
  const wchar_t* shell_folders =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  auto saved = read_string_value(HKEY_CURRENT_USER, shell_folders, L"AppData");
  ASSERT_TRUE(saved.ok());
  ASSERT_TRUE(write_string_value(HKEY_CURRENT_USER, shell_folders, L"AppData", roaming).ok());
  auto config = KnownFolderPaths().config_dir();
  if (*saved) {
    EXPECT_TRUE(write_string_value(HKEY_CURRENT_USER, shell_folders, L"AppData", **saved).ok());
  } else {
    EXPECT_TRUE(delete_value(HKEY_CURRENT_USER, shell_folders, L"AppData").ok());
  }
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->native(), roaming + L"\\br.com.zazudozariz.vesk");
  fs::remove_all(fs::path(profile));
}

TEST(RunKeyAutostartTest, EnablesReadsBackAndDisablesTheRunValue) {
  ScratchKey keys(test_key(L"Autostart"));
  const std::wstring run = keys.path() + L"\\Run";
  const std::wstring approved = keys.path() + L"\\StartupApproved";
  const std::wstring program = L"C:\\Program Files\\Orv Vesk\\orvvesk.exe";
  RunKeyAutostart autostart(program, run, approved);

  auto enabled = autostart.is_enabled();
  ASSERT_TRUE(enabled.ok()) << enabled.error();
  EXPECT_FALSE(*enabled);

  ASSERT_TRUE(autostart.enable().ok());
  // Quoted, so the path with spaces is one program and not "C:\Program" with arguments.
  auto value = read_string_value(HKEY_CURRENT_USER, run, L"Orv Vesk");
  ASSERT_TRUE(value.ok() && *value);
  EXPECT_EQ(**value, L"\"" + program + L"\"");
  EXPECT_TRUE(*autostart.is_enabled());

  // Switched off in Task Manager: off, until the user turns it on here again.
  const BYTE off[12] = {0x03};
  HKEY handle = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, approved.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(handle, L"Orv Vesk", 0, REG_BINARY, off, sizeof(off));
  ::RegCloseKey(handle);
  EXPECT_FALSE(*autostart.is_enabled());
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_TRUE(*autostart.is_enabled());

  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(*autostart.is_enabled());
  EXPECT_TRUE(autostart.disable().ok()) << "disabling twice is no error";
}

TEST(RunKeyAutostartTest, ValueOfAnotherTypeIsAnError) {
  ScratchKey keys(test_key(L"AutostartBad"));
  const std::wstring run = keys.path() + L"\\Run";
  HKEY handle = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, run.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &handle, nullptr),
            ERROR_SUCCESS);
  const DWORD number = 1;
  ::RegSetValueExW(handle, L"Orv Vesk", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof(number));
  ::RegCloseKey(handle);
  auto enabled = RunKeyAutostart(L"C:\\orvvesk.exe", run, keys.path() + L"\\Approved").is_enabled();
  ASSERT_FALSE(enabled.ok());
  EXPECT_THAT(enabled.error(), ::testing::StartsWith("não consegui ler o início automático"));
}

// A copy of the recorder program in a folder whose name has spaces and non-ASCII letters,
// and what it wrote when the shell started it.
class ShellStartTest : public ::testing::Test {
 protected:
  ShellStartTest()
      : folder_(fs::temp_directory_path() /
                (L"Orv Vesk teste \u00e7\u00e3o " + std::to_wstring(::GetCurrentProcessId()))),
        program_(folder_ / L"Orv Vesk.exe"),
        record_(folder_ / L"args.txt") {
    fs::create_directories(folder_);
    fs::copy_file(ORV_LINK_RECORDER, program_, fs::copy_options::overwrite_existing);
    ::SetEnvironmentVariableW(L"ORV_LINK_RECORD", record_.c_str());
  }
  ~ShellStartTest() override {
    ::SetEnvironmentVariableW(L"ORV_LINK_RECORD", nullptr);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The arguments the recorder was started with, once it has written them.
  std::vector<std::string> recorded_args() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(record_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(50ms);
    }
    std::ifstream in(record_, std::ios::binary);
    std::vector<std::string> args;
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }

  std::string program_utf8() const {
    const std::u8string text = program_.u8string();
    return std::string(text.begin(), text.end());
  }

  fs::path folder_;
  fs::path program_;
  fs::path record_;
};

TEST_F(ShellStartTest, RegisteredCommandStartsTheProgramWithTheLinkAsItsOneArgument) {
  ScratchKey classes(L"Software\\Classes\\orvvesk");
  RegistryDeepLinks links({"orvvesk"}, {"orvvesk"}, program_.native());
  ASSERT_TRUE(links.register_schemes().ok());

  auto command =
      read_string_value(HKEY_CURRENT_USER, classes.path() + L"\\shell\\open\\command", nullptr);
  ASSERT_TRUE(command.ok() && *command);
  EXPECT_EQ(**command, L"\"" + program_.native() + L"\" \"%1\"");
  auto marker = read_string_value(HKEY_CURRENT_USER, classes.path(), L"URL Protocol");
  ASSERT_TRUE(marker.ok() && *marker);
  EXPECT_EQ(**marker, L"");

  // The command as the shell runs it for a link: %1 replaced, the line parsed by the started
  // program's runtime. (Wine's shell reads only the machine's classes, so the test starts it.)
  std::wstring line = **command;
  const std::wstring link = L"orvvesk://abrir?sala=1&nome=Jo%C3%A3o";
  line.replace(line.find(L"%1"), 2, link);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &process));
  ::WaitForSingleObject(process.hProcess, 60'000);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  // What the program then takes as its start link.
  const auto args = recorded_args();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], program_utf8());
  RegistryDeepLinks started({"orvvesk"}, args);
  EXPECT_THAT(started.start_links(),
              ::testing::Optional(::testing::ElementsAre("orvvesk://abrir?sala=1&nome=Jo%C3%A3o")));
}

TEST(ShellOpenerTest, NeverHandsTheShellAnythingButWebAndMailAddresses) {
  ShellOpener opener;
  for (const char* refused :
       {"file:///C:/windows/notepad.exe", "C:\\windows\\notepad.exe", "notepad",
        "javascript:alert(1)", "orvvesk://abrir", "ms-settings:privacy", "https:"}) {
    EXPECT_FALSE(opener.open_url(refused).ok()) << refused;
  }
}

TEST(ShellUserNotificationStateTest, AnswersWhatTheShellSaysInOurTerms) {
  QUERY_USER_NOTIFICATION_STATE shell{};
  ASSERT_EQ(::SHQueryUserNotificationState(&shell), S_OK);
  EXPECT_EQ(ShellUserNotificationState().query(),
            notification_state_from_shell(static_cast<int>(shell)));
  EXPECT_EQ(notification_state_from_shell(QUNS_BUSY), UserNotificationState::Busy);
  EXPECT_EQ(notification_state_from_shell(QUNS_ACCEPTS_NOTIFICATIONS),
            UserNotificationState::AcceptsNotifications);
  EXPECT_EQ(notification_state_from_shell(QUNS_APP), UserNotificationState::App);
  EXPECT_EQ(notification_state_from_shell(0), std::nullopt);
  EXPECT_EQ(notification_state_from_shell(8), std::nullopt);
}

}  // namespace
}  // namespace orv::platform::windows_backend
