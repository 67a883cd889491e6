#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "platform/linux/unique_fd.hpp"
#include "platform/portable/second_start_inbox.hpp"
#include "platform/portable/second_start_message.hpp"

namespace orv::platform::linux_backend {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* LOCK_FILE = "lock";
constexpr const char* SOCKET_FILE = "socket";
constexpr unsigned char ACKNOWLEDGED = 1;
// A second start sends a few hundred bytes at once; one that takes longer than this is
// dropped, so a stuck or hostile client never holds the instance up.
constexpr auto CONNECTION_DEADLINE = std::chrono::seconds(2);
// Connections handled at once; more are closed at once (their senders retry).
constexpr std::size_t MAX_CONNECTIONS = 16;
// Second starts kept while no handler is set yet (the program is still starting).
// Between attempts while waiting for connections fails.
constexpr auto POLL_RETRY_DELAY = std::chrono::milliseconds(100);

Error errno_error(std::string_view what) {
  return make_error(std::string(what) + ": " + std::strerror(errno));
}

Status prepare_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return errno_error("não consegui criar " + folder.string());
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) return errno_error(folder.string());
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0) {
    return make_error("a pasta " + folder.string() + " não é só deste usuário");
  }
  return Status::success();
}

bool fits_socket_address(const std::filesystem::path& path) {
  return path.native().size() < sizeof(sockaddr_un::sun_path);
}

sockaddr_un socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  return address;
}

std::optional<uid_t> peer_uid(int fd) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

int milliseconds_until(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, SteadyClock::time_point deadline) {
  while (true) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds_until(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

// --- the running instance -------------------------------------------------------------------

class UnixSocketInstance final : public SingleInstance {
 public:
  UnixSocketInstance(UniqueFd lock, UniqueFd listener, UniqueFd wake,
                     std::filesystem::path socket_path)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        wake_(std::move(wake)),
        socket_path_(std::move(socket_path)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~UnixSocketInstance() override { release(); }

  void set_second_start_handler(std::function<void(SecondStart)> handler) override {
    inbox_.set_handler(std::move(handler));
  }

  void release() override {
    std::lock_guard lock(release_mutex_);
    if (!lock_) return;
    const uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof(one));
    if (thread_.joinable()) thread_.join();
    listener_.reset();
    // Still holding the lock, so the socket is this instance's own.
    ::unlink(socket_path_.c_str());
    lock_.reset();
  }

 private:
  struct Connection {
    UniqueFd fd;
    SteadyClock::time_point deadline;
    std::array<unsigned char, MESSAGE_LENGTH_BYTES> prefix{};
    std::size_t prefix_read = 0;
    std::optional<std::size_t> body_size{};
    std::string body{};
  };

  void serve() {
    std::list<Connection> connections;
    std::vector<pollfd> polled;
    bool poll_failure_reported = false;
    while (true) {
      polled.clear();
      polled.push_back({wake_.get(), POLLIN, 0});
      polled.push_back({listener_.get(), POLLIN, 0});
      auto next_deadline = SteadyClock::now() + std::chrono::hours(1);
      for (const Connection& connection : connections) {
        polled.push_back({connection.fd.get(), POLLIN, 0});
        next_deadline = std::min(next_deadline, connection.deadline);
      }
      const int ready = ::poll(polled.data(), polled.size(), milliseconds_until(next_deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        // A later start must still reach this instance: say it once, and try again shortly
        // (an immediate retry would spin while the failure lasts). The wake-up is read
        // directly, since no poll reports it meanwhile.
        if (!poll_failure_reported) {
          std::fprintf(stderr, "instância única: poll falhou (%s); continuo tentando\n",
                       std::strerror(errno));
          poll_failure_reported = true;
        }
        if (woken()) return;
        std::this_thread::sleep_for(POLL_RETRY_DELAY);
        continue;
      }
      if (polled[0].revents != 0) return;
      if (polled[1].revents & POLLIN) accept_all(connections);

      const auto now = SteadyClock::now();
      std::size_t index = 2;
      for (auto it = connections.begin(); it != connections.end(); ++index) {
        // Connections accepted during this round were not polled yet.
        const short events = index < polled.size() ? polled[index].revents : 0;
        bool done = events != 0 && !read_from(*it);
        if (!done && now >= it->deadline) done = true;
        it = done ? connections.erase(it) : std::next(it);
      }
    }
  }

  bool woken() const {
    std::uint64_t count = 0;
    return ::read(wake_.get(), &count, sizeof(count)) == sizeof(count);
  }

  void accept_all(std::list<Connection>& connections) {
    while (true) {
      UniqueFd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!fd) return;
      // Only the same user may hand the instance anything. The folder already keeps others
      // out; this holds even where its permissions were loosened.
      if (peer_uid(fd.get()) != ::getuid()) continue;
      if (connections.size() >= MAX_CONNECTIONS) continue;
      connections.push_back(Connection{std::move(fd), SteadyClock::now() + CONNECTION_DEADLINE});
    }
  }

  // Reads what arrived; false once the connection is finished with (answered or dropped).
  bool read_from(Connection& connection) {
    std::array<unsigned char, 16 * 1024> buffer;
    while (true) {
      const std::size_t want =
          connection.body_size
              ? std::min(buffer.size(), *connection.body_size - connection.body.size())
              : connection.prefix.size() - connection.prefix_read;
      const ssize_t got = ::recv(connection.fd.get(), buffer.data(), want, 0);
      if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      if (got == 0) return false;  // closed before the whole message came
      const auto count = static_cast<std::size_t>(got);
      if (!connection.body_size) {
        std::memcpy(connection.prefix.data() + connection.prefix_read, buffer.data(), count);
        connection.prefix_read += count;
        if (connection.prefix_read < connection.prefix.size()) continue;
        connection.body_size = second_start_body_length(connection.prefix);
        if (!connection.body_size) return false;
        continue;
      }
      connection.body.append(reinterpret_cast<const char*>(buffer.data()), count);
      if (connection.body.size() < *connection.body_size) continue;
      if (auto start = parse_second_start(connection.body)) {
        inbox_.deliver(std::move(*start));
        (void)::send(connection.fd.get(), &ACKNOWLEDGED, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      return false;
    }
  }

  UniqueFd lock_;
  UniqueFd listener_;
  UniqueFd wake_;
  std::filesystem::path socket_path_;
  std::mutex release_mutex_;
  SecondStartInbox inbox_;
  std::thread thread_;
};

// --- a later start --------------------------------------------------------------------------

enum class Handover { Acknowledged, NotReached };

Result<Handover> hand_over(const std::filesystem::path& socket_path, const std::string& message,
                           SteadyClock::time_point deadline) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return errno_error("socket");
  const sockaddr_un address = socket_address(socket_path);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    // Not listening yet (or any more), or its queue is full: try again shortly.
    return Handover::NotReached;
  }
  if (peer_uid(fd.get()) != ::getuid()) {
    return make_error("o soquete da instância em execução é de outro usuário");
  }
  std::size_t sent = 0;
  while (sent < message.size()) {
    if (!wait_for(fd.get(), POLLOUT, deadline)) return Handover::NotReached;
    const ssize_t n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return Handover::NotReached;
    }
    sent += static_cast<std::size_t>(n);
  }
  while (wait_for(fd.get(), POLLIN, deadline)) {
    unsigned char answer = 0;
    const ssize_t n = ::recv(fd.get(), &answer, 1, 0);
    if (n == 1 && answer == ACKNOWLEDGED) return Handover::Acknowledged;
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    break;
  }
  return Handover::NotReached;
}

Result<std::unique_ptr<SingleInstance>> listen_as_instance(UniqueFd lock,
                                                           const std::filesystem::path& path) {
  // Whatever is at the path belongs to an instance that has ended: the lock says so.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    return errno_error("remover " + path.string());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener) return errno_error("socket");
  const sockaddr_un address = socket_address(path);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    return errno_error("bind " + path.string());
  }
  ::chmod(path.c_str(), 0600);
  if (::listen(listener.get(), 64) != 0) return errno_error("listen");
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return errno_error("eventfd");
  return std::unique_ptr<SingleInstance>(
      new UnixSocketInstance(std::move(lock), std::move(listener), std::move(wake), path));
}

}  // namespace

Result<std::filesystem::path> instance_folder(std::string_view app_id) {
  std::string last_error;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    std::filesystem::path folder = std::filesystem::path(runtime) / app_id;
    if (!fits_socket_address(folder / SOCKET_FILE)) {
      last_error = "caminho longo demais: " + folder.string();
    } else if (Status ready = prepare_private_folder(folder); !ready) {
      last_error = ready.error();
    } else {
      return folder;
    }
  }
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error) temp = "/tmp";
  std::filesystem::path folder = temp / (std::string(app_id) + "-" + std::to_string(::getuid()));
  if (!fits_socket_address(folder / SOCKET_FILE)) {
    return make_error("caminho longo demais: " + folder.string());
  }
  if (Status ready = prepare_private_folder(folder); !ready) {
    return make_error(last_error.empty() ? ready.error() : last_error + "; " + ready.error());
  }
  return folder;
}

Result<InstanceClaim> claim_single_instance(const std::filesystem::path& folder,
                                            const SecondStart& start,
                                            std::chrono::milliseconds patience) {
  const auto deadline = SteadyClock::now() + patience;
  const std::filesystem::path lock_path = folder / LOCK_FILE;
  const std::filesystem::path socket_path = folder / SOCKET_FILE;
  if (!fits_socket_address(socket_path))
    return make_error("caminho longo demais: " + folder.string());

  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return errno_error("abrir " + lock_path.string());
  const std::string message = encode_second_start(start);
  while (true) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      auto instance = listen_as_instance(std::move(lock), socket_path);
      if (!instance) return Error{instance.error()};
      return InstanceClaim(std::move(instance).value());
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return errno_error("flock " + lock_path.string());
    // Another start holds the lock: it runs, or is about to listen.
    auto handed = hand_over(socket_path, message, deadline);
    if (!handed) return Error{handed.error()};
    if (*handed == Handover::Acknowledged) return InstanceClaim(HandedOver{});
    if (SteadyClock::now() >= deadline) {
      return make_error("o Orv Vesk já está aberto mas não respondeu");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace orv::platform::linux_backend
