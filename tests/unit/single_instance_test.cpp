// The single instance over real Unix sockets: who runs, what later starts hand over, and what
// a broken or hostile client cannot do to the running instance.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "platform/linux/single_instance.hpp"
#include "platform/portable/second_start_message.hpp"

// This program's poll stands in for the C library's: it hands out, in order, failures the
// kernel can give the running instance's listener. Only the listener polls two descriptors or
// more (a later start waits on one), so only it gets them.
namespace {
std::mutex poll_failures_mutex;
std::deque<int> poll_failures;

void fail_listener_polls_with(std::deque<int> errors) {
  std::lock_guard lock(poll_failures_mutex);
  poll_failures = std::move(errors);
}
}  // namespace

extern "C" int poll(pollfd* fds, nfds_t count, int timeout) {
  using Poll = int (*)(pollfd*, nfds_t, int);
  static const auto real = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
  if (count >= 2) {
    std::lock_guard lock(poll_failures_mutex);
    if (!poll_failures.empty()) {
      errno = poll_failures.front();
      poll_failures.pop_front();
      return -1;
    }
  }
  return real(fds, count, timeout);
}

namespace orv::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

// Collects what the running instance was handed, for waiting on from the test.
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
    changed_.wait_for(lock, 30s, [&] { return starts_.size() >= count; });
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

class SingleInstanceTest : public ::testing::Test {
 protected:
  SingleInstanceTest()
      : folder_(std::filesystem::temp_directory_path() /
                ("orv-instance-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  }
  ~SingleInstanceTest() override { std::filesystem::remove_all(folder_); }

  Result<InstanceClaim> claim(std::vector<std::string> args = {"orvvesk"}) {
    return claim_single_instance(folder_, {std::move(args), "/home/ana"}, 10s);
  }

  std::unique_ptr<SingleInstance> claim_running() {
    auto claimed = claim();
    EXPECT_TRUE(claimed.ok()) << (claimed ? "" : claimed.error());
    if (!claimed) return nullptr;
    auto* running = std::get_if<std::unique_ptr<SingleInstance>>(&*claimed);
    EXPECT_NE(running, nullptr) << "this start should have been the running instance";
    return running ? std::move(*running) : nullptr;
  }

  bool handed_over(const Result<InstanceClaim>& claimed) {
    return claimed.ok() && std::holds_alternative<HandedOver>(*claimed);
  }

  // A raw client of the instance's socket.
  int connect_raw() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder_ / "socket").string();
    std::copy(path.begin(), path.end(), address.sun_path);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    timeval patience{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    return fd;
  }

  // What the instance answers before it closes: "" when it closed without answering.
  static std::string answer(int fd) {
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    ::close(fd);
    return n == 1 ? std::string(1, byte) : std::string();
  }

  std::filesystem::path folder_;
};

TEST_F(SingleInstanceTest, LaterStartsHandTheirCommandLineToTheRunningInstance) {
  auto running = claim_running();
  ASSERT_TRUE(running);
  Received received;
  // A start that arrives before the program is ready to act on it is kept for it.
  ASSERT_TRUE(handed_over(claim({"orvvesk", "orvvesk://chat?voz=1"})));
  running->set_second_start_handler(received.handler());
  ASSERT_TRUE(handed_over(claim({"orvvesk"})));
  EXPECT_THAT(received.wait_for(2),
              ::testing::ElementsAre(SecondStart{{"orvvesk", "orvvesk://chat?voz=1"}, "/home/ana"},
                                     SecondStart{{"orvvesk"}, "/home/ana"}));
  struct stat status {};
  ASSERT_EQ(::stat((folder_ / "socket").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 077, 0u);
}

TEST_F(SingleInstanceTest, TwentySimultaneousStartsLeaveOneInstance) {
  constexpr int STARTS = 20;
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

TEST_F(SingleInstanceTest, SocketLeftByAnEndedInstanceIsReplaced) {
  // What a killed instance leaves: a socket file nobody listens on, and no lock held.
  {
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder_ / "socket").string();
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
  }
  auto running = claim_running();
  ASSERT_TRUE(running);
  Received received;
  running->set_second_start_handler(received.handler());
  ASSERT_TRUE(handed_over(claim()));
  EXPECT_EQ(received.wait_for(1).size(), 1u);
}

TEST_F(SingleInstanceTest, ReleaseLetsTheNextStartRun) {
  auto running = claim_running();
  ASSERT_TRUE(running);
  running->release();
  EXPECT_FALSE(std::filesystem::exists(folder_ / "socket"));
  auto next = claim_running();
  ASSERT_TRUE(next);
  running.reset();  // the released one going away must not disturb the new one
  Received received;
  next->set_second_start_handler(received.handler());
  ASSERT_TRUE(handed_over(claim()));
  EXPECT_EQ(received.wait_for(1).size(), 1u);
}

TEST_F(SingleInstanceTest, BadMessagesAreDroppedWithoutHoldingUpOthers) {
  auto running = claim_running();
  ASSERT_TRUE(running);
  Received received;
  running->set_second_start_handler(received.handler());

  // A client that starts a message and then stalls.
  const int slow = connect_raw();
  ASSERT_EQ(::send(slow, "\0\0", 2, 0), 2);

  auto send_and_answer = [&](const std::string& bytes, bool close_write) {
    const int fd = connect_raw();
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    if (close_write) ::shutdown(fd, SHUT_WR);
    return answer(fd);
  };
  auto framed = [](const std::string& body) {
    const auto size = static_cast<uint32_t>(body.size());
    std::string out{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                    static_cast<char>(size >> 8), static_cast<char>(size)};
    return out + body;
  };
  EXPECT_EQ(send_and_answer(std::string("\xff\xff\xff\xff", 4) + "{}", false), "") << "huge";
  EXPECT_EQ(send_and_answer(std::string("\0\0\0\0", 4), false), "") << "empty";
  EXPECT_EQ(send_and_answer(framed(R"({"args": ["orvvesk"], "cwd": "/"})").substr(0, 20), true), "")
      << "truncated";
  EXPECT_EQ(send_and_answer(framed("não é json"), false), "") << "not JSON";
  EXPECT_EQ(send_and_answer(framed(R"({"args": "orvvesk", "cwd": "/"})"), false), "")
      << "wrong shape";

  // The stalled client is still connected, and a real start still gets through at once.
  ASSERT_TRUE(handed_over(claim({"orvvesk", "orvvesk://chat"})));
  EXPECT_THAT(received.wait_for(1),
              ::testing::ElementsAre(SecondStart{{"orvvesk", "orvvesk://chat"}, "/home/ana"}));
  // And the stalled one is dropped in the end, unanswered.
  EXPECT_EQ(answer(slow), "");
  EXPECT_EQ(received.now().size(), 1u);
}

TEST_F(SingleInstanceTest, ListenerOutlastsFailingPollsAndSaysSoOnce) {
  auto running = claim_running();
  ASSERT_TRUE(running);
  Received received;
  running->set_second_start_handler(received.handler());

  ::testing::internal::CaptureStderr();
  // The listener meets these as soon as the start below wakes it.
  fail_listener_polls_with({EINTR, ENOMEM, ENOMEM});
  const bool reached = handed_over(claim({"orvvesk", "orvvesk://chat"}));
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reached);
  EXPECT_EQ(received.wait_for(1).size(), 1u);
  EXPECT_THAT(err, ::testing::HasSubstr("poll falhou (Cannot allocate memory)"));
  EXPECT_EQ(err.find("poll falhou"), err.rfind("poll falhou")) << err;

  // Releasing ends the listener even while its polls keep failing.
  fail_listener_polls_with(std::deque<int>(100'000, ENOMEM));
  ::close(connect_raw());
  running->release();
  fail_listener_polls_with({});
  EXPECT_FALSE(std::filesystem::exists(folder_ / "socket"));
}

TEST_F(SingleInstanceTest, RuntimeFolderThatOthersMayEnterIsNotUsed) {
  const std::filesystem::path runtime = folder_ / "runtime";
  const std::filesystem::path temp = folder_ / "tmp";
  std::filesystem::create_directories(runtime / "app");
  std::filesystem::create_directories(temp);
  ::chmod((runtime / "app").c_str(), 0755);
  const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* old_temp = std::getenv("TMPDIR");
  const std::string saved_runtime = old_runtime ? old_runtime : "";
  const std::string saved_temp = old_temp ? old_temp : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("TMPDIR", temp.c_str(), 1);

  auto fallback = instance_folder("app");
  const std::filesystem::path shared = temp / ("app-" + std::to_string(::getuid()));
  std::filesystem::remove(shared);
  std::filesystem::create_directory(shared);
  ::chmod(shared.c_str(), 0775);
  auto refused = instance_folder("app");
  ::chmod((runtime / "app").c_str(), 0700);
  auto usual = instance_folder("app");

  old_runtime ? ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1)
              : ::unsetenv("XDG_RUNTIME_DIR");
  old_temp ? ::setenv("TMPDIR", saved_temp.c_str(), 1) : ::unsetenv("TMPDIR");

  ASSERT_TRUE(fallback.ok()) << fallback.error();
  EXPECT_EQ(*fallback, shared);
  EXPECT_FALSE(refused.ok()) << "a folder of the user that others may write was used";
  ASSERT_TRUE(usual.ok()) << usual.error();
  EXPECT_EQ(*usual, runtime / "app");
}

}  // namespace
}  // namespace orv::platform::linux_backend
