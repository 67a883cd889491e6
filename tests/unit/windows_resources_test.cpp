// The program's resources as Windows reads them from an executable that links them: the icon
// group, the version information from the static configuration, and the manifest.

#include <gmock/gmock.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/resource_ids.h"

namespace {

std::wstring own_path() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

TEST(ProgramResourcesTest, VersionInformationIsTheConfiguredVersion) {
  const std::wstring path = own_path();
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string numbers = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_THAT(std::string(ORV_EXPECTED_VERSION), testing::StartsWith(numbers));
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  wchar_t* text = nullptr;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\041604B0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &length));
  const std::wstring expected_version(ORV_EXPECTED_VERSION, ORV_EXPECTED_VERSION +
                                                                sizeof ORV_EXPECTED_VERSION - 1);
  EXPECT_EQ(std::wstring(text), expected_version);
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\StringFileInfo\\041604B0\\ProductName",
                               reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), L"Orv Vesk");
}

TEST(ProgramResourcesTest, IconAndManifestAreThere) {
  const HMODULE self = ::GetModuleHandleW(nullptr);
  HICON icon = static_cast<HICON>(
      ::LoadImageW(self, MAKEINTRESOURCEW(ORV_ICON_ID), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
  ASSERT_NE(icon, nullptr);
  ::DestroyIcon(icon);

  HRSRC manifest = ::FindResourceW(self, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifest, nullptr);
  const DWORD size = ::SizeofResource(self, manifest);
  const char* bytes = static_cast<const char*>(::LockResource(::LoadResource(self, manifest)));
  const std::string text(bytes, size);
  EXPECT_THAT(text, testing::HasSubstr("PerMonitorV2"));
  EXPECT_THAT(text, testing::HasSubstr("Microsoft.Windows.Common-Controls"));
  EXPECT_THAT(text, testing::HasSubstr("level=\"asInvoker\""));
  EXPECT_THAT(text, testing::Not(testing::HasSubstr("@ORV_")));
}

}  // namespace
