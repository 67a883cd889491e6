// Global shortcuts on Windows over the real RegisterHotKey (under wine in CI): which virtual
// key each key code registers, refusals when the combination is taken, and the press and
// release reported for keys the test presses with SendInput.

#include <gmock/gmock.h>
#include <windows.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/windows/global_shortcuts.hpp"
#include "platform/windows/virtual_keys.hpp"

namespace orv::platform::windows_backend {
namespace {

using namespace std::chrono_literals;

// The US layout, whatever the machine's own.
HKL us_layout() {
  return ::LoadKeyboardLayoutW(L"00000409", KLF_NOTELLSHELL);
}

TEST(VirtualKeysTest, KeysFollowTheirPlaceOnTheUsLayout) {
  const std::pair<const char*, UINT> cases[] = {
      {"KeyA", 'A'},          {"KeyQ", 'Q'},
      {"KeyZ", 'Z'},          {"KeyM", 'M'},
      {"KeyP", 'P'},          {"KeyL", 'L'},
      {"Digit1", '1'},        {"Digit9", '9'},
      {"Digit0", '0'},        {"Minus", VK_OEM_MINUS},
      {"Equal", VK_OEM_PLUS}, {"BracketLeft", VK_OEM_4},
      {"BracketRight", VK_OEM_6}, {"Backslash", VK_OEM_5},
      {"Semicolon", VK_OEM_1},    {"Quote", VK_OEM_7},
      {"Backquote", VK_OEM_3},    {"Comma", VK_OEM_COMMA},
      {"Period", VK_OEM_PERIOD},  {"Slash", VK_OEM_2},
      {"F1", VK_F1},          {"F12", VK_F12},
      {"F24", VK_F24},        {"Space", VK_SPACE},
      {"Enter", VK_RETURN},   {"Escape", VK_ESCAPE},
      {"Backspace", VK_BACK}, {"PageUp", VK_PRIOR},
      {"PageDown", VK_NEXT},  {"ArrowLeft", VK_LEFT},
      {"Numpad0", VK_NUMPAD0}, {"Numpad9", VK_NUMPAD9},
      {"NumpadAdd", VK_ADD},  {"NumpadDecimal", VK_DECIMAL},
  };
  const HKL layout = us_layout();
  for (const auto& [code, key] : cases) {
    auto found = virtual_key_of(code, layout);
    ASSERT_TRUE(found.has_value()) << code;
    EXPECT_EQ(*found, key) << code;
  }
}

// Every code the accelerator parser writes: the table has a key for each, but the two a hot
// key cannot tell apart or a PC keyboard does not have.
TEST(VirtualKeysTest, EveryCodeTheParserWritesHasAKey) {
  std::vector<std::string> codes;
  for (char c = 'A'; c <= 'Z'; ++c) codes.push_back(std::string("Key") + c);
  for (char c = '0'; c <= '9'; ++c) codes.push_back(std::string("Digit") + c);
  for (char c = '0'; c <= '9'; ++c) codes.push_back(std::string("Numpad") + c);
  for (int n = 1; n <= 24; ++n) codes.push_back("F" + std::to_string(n));
  for (const char* named :
       {"Space", "Enter", "Tab", "Escape", "Backspace", "Delete", "Insert", "Home", "End",
        "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "Minus", "Equal",
        "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Backquote", "Comma",
        "Period", "Slash", "NumpadAdd", "NumpadSubtract", "NumpadMultiply", "NumpadDivide",
        "NumpadDecimal"}) {
    codes.push_back(named);
  }
  for (const std::string& code : codes) {
    auto parsed = parse_accelerator("Ctrl+" + code);
    ASSERT_TRUE(parsed.ok()) << code;
    EXPECT_EQ(parsed->code, code) << "the parser spells it otherwise";
    EXPECT_TRUE(key_position(code).has_value()) << code;
  }
  for (const char* code : {"NumpadEnter", "NumpadEqual", "F25", "Key", "KeyAA", "Digit", ""}) {
    EXPECT_FALSE(key_position(code).has_value()) << code;
  }
}

Accelerator accelerator(const char* text) {
  auto parsed = parse_accelerator(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : Accelerator{};
}

// Another program's registration, made and held by a thread with a window of its own, until
// `release` is set.
class OtherHolder {
 public:
  OtherHolder(UINT modifiers, UINT key) {
    std::promise<bool> registered;
    auto answer = registered.get_future();
    thread_ = std::thread([this, modifiers, key, registered = std::move(registered)]() mutable {
      HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
      const bool ok = ::RegisterHotKey(window, 7, modifiers | MOD_NOREPEAT, key) != FALSE;
      registered.set_value(ok);
      std::unique_lock lock(mutex_);
      done_.wait(lock, [this] { return release_; });
      if (ok) ::UnregisterHotKey(window, 7);
      ::DestroyWindow(window);
    });
    registered_ = answer.get();
  }
  ~OtherHolder() {
    {
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    done_.notify_all();
    thread_.join();
  }
  bool registered() const { return registered_; }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool release_ = false;
  bool registered_ = false;
  std::thread thread_;
};

TEST(HotKeyShortcutsTest, CombinationHeldByAnotherProgramIsRefusedSayingSo) {
  OtherHolder other(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F13);
  ASSERT_TRUE(other.registered());
  HotKeyShortcuts shortcuts;
  auto refused = shortcuts.register_shortcut(accelerator("Ctrl+Alt+Shift+F13"), [](KeyState) {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "outro programa já reservou esta combinação de teclas");
  // Another modifier set is another combination.
  EXPECT_TRUE(shortcuts.register_shortcut(accelerator("Ctrl+Alt+F13"), [](KeyState) {}).ok());
}

TEST(HotKeyShortcutsTest, UnregisteringGivesTheCombinationsBackToTheSystem) {
  {
    HotKeyShortcuts shortcuts;
    ASSERT_TRUE(shortcuts.register_shortcut(accelerator("Ctrl+Alt+Shift+F14"), [](KeyState) {}).ok());
    ASSERT_TRUE(shortcuts.register_shortcut(accelerator("Ctrl+Alt+Shift+F15"), [](KeyState) {}).ok());
    EXPECT_FALSE(OtherHolder(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F14).registered());
    ASSERT_TRUE(shortcuts.unregister_all().ok());
    EXPECT_TRUE(OtherHolder(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F14).registered());
    ASSERT_TRUE(shortcuts.register_shortcut(accelerator("Ctrl+Alt+Shift+F16"), [](KeyState) {}).ok());
  }
  // The facility's end drops what it still held.
  EXPECT_TRUE(OtherHolder(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F16).registered());
}

TEST(HotKeyShortcutsTest, SameCombinationTwiceIsRefusedAsThisProgramsOwn) {
  HotKeyShortcuts shortcuts;
  ASSERT_TRUE(shortcuts.register_shortcut(accelerator("Ctrl+Shift+F17"), [](KeyState) {}).ok());
  auto again = shortcuts.register_shortcut(accelerator("shift+control+F17"), [](KeyState) {});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "a combinação já é outro atalho deste programa");
}

TEST(HotKeyShortcutsTest, KeyWithoutAHotKeyIsRefused) {
  HotKeyShortcuts shortcuts;
  auto refused = shortcuts.register_shortcut(accelerator("Ctrl+NumpadEnter"), [](KeyState) {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "o teclado não tem a tecla NumpadEnter");
}

void key(WORD virtual_key, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  ASSERT_EQ(::SendInput(1, &input, sizeof input), 1u);
}

// Runs this thread's messages until `done` or the time is up.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds limit = 3s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds time) {
  (void)pump_until([] { return false; }, time);
}

TEST(HotKeyShortcutsTest, PressIsReportedOnceAndReleaseWhenTheKeyIsUp) {
  HotKeyShortcuts shortcuts;
  std::vector<KeyState> events;
  ASSERT_TRUE(shortcuts
                  .register_shortcut(accelerator("Ctrl+Alt+F18"),
                                     [&](KeyState state) { events.push_back(state); })
                  .ok());
  key(VK_CONTROL, true);
  key(VK_MENU, true);
  key(VK_F18, true);
  ASSERT_TRUE(pump_until([&] { return !events.empty(); })) << "no WM_HOTKEY for the keys";
  // The keys are held: the keyboard would repeat, and the release is still to come.
  key(VK_F18, true);
  pump_for(RELEASE_POLL * 5);
  EXPECT_THAT(events, testing::ElementsAre(KeyState::Pressed));
  // The modifiers may go up first.
  key(VK_MENU, false);
  key(VK_CONTROL, false);
  pump_for(RELEASE_POLL * 5);
  EXPECT_THAT(events, testing::ElementsAre(KeyState::Pressed));
  key(VK_F18, false);
  ASSERT_TRUE(pump_until([&] { return events.size() == 2; }));
  EXPECT_THAT(events, testing::ElementsAre(KeyState::Pressed, KeyState::Released));
}

TEST(HotKeyShortcutsTest, HandlerMayDropEveryRegistrationOnThePress) {
  HotKeyShortcuts shortcuts;
  int presses = 0;
  int releases = 0;
  ASSERT_TRUE(shortcuts
                  .register_shortcut(accelerator("Ctrl+Alt+F19"),
                                     [&](KeyState state) {
                                       if (state == KeyState::Released) {
                                         ++releases;
                                         return;
                                       }
                                       ++presses;
                                       (void)shortcuts.unregister_all();
                                     })
                  .ok());
  key(VK_CONTROL, true);
  key(VK_MENU, true);
  key(VK_F19, true);
  ASSERT_TRUE(pump_until([&] { return presses == 1; }));
  key(VK_F19, false);
  key(VK_MENU, false);
  key(VK_CONTROL, false);
  pump_for(RELEASE_POLL * 5);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 0);
}

}  // namespace
}  // namespace orv::platform::windows_backend
