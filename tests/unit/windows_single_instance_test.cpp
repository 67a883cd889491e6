// The single instance over a real named mutex and named pipe: who runs, what later starts
// hand over, that a killed instance's place is taken, and what a broken or hostile client or
// a squatter on the pipe's name cannot do.

#include <gmock/gmock.h>
#include <windows.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/windows/single_instance.hpp"

namespace orv::platform::windows_backend {
namespace {

using namespace std::chrono_literals;

class Received {
 public:
  std::function<void(SecondStart)> handler() {
    return [this](SecondStart start) {
      std::lock_guard lock(mutex_);
      starts_.push_back(std::move(start));
      changed_.notify_all();
    };
  }
  std::vector<SecondStart> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 60s, [&] { return starts_.size() >= count; });
    return starts_;
  }
  std::vector<SecondStart> now() {
    std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<SecondStart> starts_;
};

class WindowsSingleInstanceTest : public ::testing::Test {
 protected:
  WindowsSingleInstanceTest() {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    auto names = instance_names(L"orv-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                std::wstring(test.begin(), test.end()));
    EXPECT_TRUE(names.ok());
    if (names) names_ = *names;
  }

  Result<InstanceClaim> claim(std::vector<std::string> args = {"orvvesk.exe"}) {
    return claim_single_instance(names_, {std::move(args), "C:\\Users\\Ana"}, 20s);
  }

  std::unique_ptr<SingleInstance> claim_running() {
    auto claimed = claim();
    EXPECT_TRUE(claimed.ok()) << (claimed ? "" : claimed.error());
    if (!claimed) return nullptr;
    auto* running = std::get_if<std::unique_ptr<SingleInstance>>(&*claimed);
    EXPECT_NE(running, nullptr) << "this start should have been the running instance";
    return running ? std::move(*running) : nullptr;
  }

  static bool handed_over(const Result<InstanceClaim>& claimed) {
    return claimed.ok() && std::holds_alternative<HandedOver>(*claimed);
  }

  // A raw client of the instance's pipe: sends `bytes` and answers what the instance says
  // before it lets go ("" when it says nothing).
  std::string send_raw(const std::string& bytes) {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 600 && pipe == INVALID_HANDLE_VALUE; ++i) {
      pipe = ::CreateFileW(names_.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
      if (pipe == INVALID_HANDLE_VALUE) ::WaitNamedPipeW(names_.pipe.c_str(), 100);
    }
    EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    char byte = 0;
    DWORD read = 0;
    const bool answered = ::ReadFile(pipe, &byte, 1, &read, nullptr) && read == 1;
    ::CloseHandle(pipe);
    return answered ? std::string(1, byte) : std::string();
  }

  InstanceNames names_;
};

std::string framed(const std::string& body) {
  const auto size = static_cast<uint32_t>(body.size());
  std::string out{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                  static_cast<char>(size >> 8), static_cast<char>(size)};
  return out + body;
}

TEST_F(WindowsSingleInstanceTest, NamesAreTheUsersOwn) {
  EXPECT_THAT(names_.pipe, ::testing::StartsWith(L"\\\\.\\pipe\\orv-test-"));
  EXPECT_THAT(names_.pipe, ::testing::HasSubstr(L"-S-1-5-"));
  EXPECT_THAT(names_.mutex, ::testing::StartsWith(L"Local\\orv-test-"));
}

TEST_F(WindowsSingleInstanceTest, LaterStartsHandTheirCommandLineToTheRunningInstance) {
  auto running = claim_running();
  ASSERT_TRUE(running);
  Received received;
  // A start that arrives before the program is ready to act on it is kept for it.
  ASSERT_TRUE(handed_over(claim({"orvvesk.exe", "orvvesk://chat?voz=1"})));
  running->set_second_start_handler(received.handler());
  ASSERT_TRUE(handed_over(claim({"orvvesk.exe", "Jos\xC3\xA9"})));
  EXPECT_THAT(
      received.wait_for(2),
      ::testing::ElementsAre(SecondStart{{"orvvesk.exe", "orvvesk://chat?voz=1"}, "C:\\Users\\Ana"},
                             SecondStart{{"orvvesk.exe", "Jos\xC3\xA9"}, "C:\\Users\\Ana"}));
}

TEST_F(WindowsSingleInstanceTest, TenSimultaneousStartsLeaveOneInstance) {
  constexpr int STARTS = 10;
  std::vector<std::future<Result<InstanceClaim>>> starts;
  std::promise<void> go;
  std::shared_future<void> ready = go.get_future().share();
  for (int i = 0; i < STARTS; ++i) {
    starts.push_back(std::async(std::launch::async, [this, ready] {
      ready.wait();
      return claim();
    }));
  }
  go.set_value();
  std::vector<std::unique_ptr<SingleInstance>> running;
  int handed = 0;
  for (auto& start : starts) {
    auto claimed = start.get();
    ASSERT_TRUE(claimed.ok()) << claimed.error();
    if (auto* instance = std::get_if<std::unique_ptr<SingleInstance>>(&*claimed)) {
      running.push_back(std::move(*instance));
    } else {
      ++handed;
    }
  }
  EXPECT_EQ(running.size(), 1u);
  EXPECT_EQ(handed, STARTS - 1);
  Received received;
  running.front()->set_second_start_handler(received.handler());
  EXPECT_EQ(received.wait_for(STARTS - 1).size(), static_cast<std::size_t>(STARTS - 1));
}

TEST_F(WindowsSingleInstanceTest, KilledInstancesMutexIsTakenOver) {
  // What a killed instance leaves: its mutex abandoned (the owner ended without releasing it).
  std::thread([this] {
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, names_.mutex.c_str());
    ASSERT_NE(mutex, nullptr);
  }).join();
  auto running = claim_running();
  ASSERT_TRUE(running);
  Received received;
  running->set_second_start_handler(received.handler());
  ASSERT_TRUE(handed_over(claim()));
  EXPECT_EQ(received.wait_for(1).size(), 1u);
}

TEST_F(WindowsSingleInstanceTest, ReleaseLetsTheNextStartRun) {
  auto running = claim_running();
  ASSERT_TRUE(running);
  running->release();
  auto next = claim_running();
  ASSERT_TRUE(next);
  running.reset();  // the released one going away must not disturb the new one
  Received received;
  next->set_second_start_handler(received.handler());
  ASSERT_TRUE(handed_over(claim()));
  EXPECT_EQ(received.wait_for(1).size(), 1u);
}

TEST_F(WindowsSingleInstanceTest, BadMessagesAreDroppedAndTheInstanceStillAnswers) {
  auto running = claim_running();
  ASSERT_TRUE(running);
  Received received;
  running->set_second_start_handler(received.handler());
  EXPECT_EQ(send_raw(std::string("\xff\xff\xff\xff", 4) + "{}"), "") << "huge";
  EXPECT_EQ(send_raw(std::string("\0\0\0\0", 4)), "") << "empty";
  EXPECT_EQ(send_raw(framed(R"({"args": ["orvvesk.exe"], "cwd": "C:\\"})").substr(0, 20)), "")
      << "truncated";
  EXPECT_EQ(send_raw(framed("n\xC3\xA3o \xC3\xA9 json")), "") << "not JSON";
  EXPECT_EQ(send_raw(framed(R"({"args": "orvvesk.exe", "cwd": "C:\\"})")), "") << "wrong shape";
  EXPECT_EQ(send_raw(framed(R"({"args": ["orvvesk.exe"], "cwd": "C:\\"})")), "\x01") << "good";
  ASSERT_TRUE(handed_over(claim({"orvvesk.exe", "orvvesk://chat"})));
  EXPECT_THAT(
      received.wait_for(2),
      ::testing::ElementsAre(SecondStart{{"orvvesk.exe"}, "C:\\"},
                             SecondStart{{"orvvesk.exe", "orvvesk://chat"}, "C:\\Users\\Ana"}));
}

}  // namespace
}  // namespace orv::platform::windows_backend
