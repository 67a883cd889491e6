/*
 * Lets one process hold a named mutex and serve a named pipe, while later starts pass it their
 * command line. claim_single_instance alternates two attempts until its deadline:
 * PipeInstance::start tries the mutex on a thread of its own and, when that is held elsewhere,
 * hand_over sends the framed message and waits for one byte. The serving thread reads a message,
 * gives it to the inbox and then answers that byte. Pipe connections, reads and writes are
 * overlapped, so finish can bound them by a timeout or a stop event.
 */
#include "platform/windows/single_instance.hpp"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/portable/second_start_inbox.hpp"
#include "platform/portable/second_start_message.hpp"
#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr unsigned char ACKNOWLEDGED = 1;
// A second start sends a few hundred bytes at once; one that takes longer than this is
// dropped, so a stuck or hostile client never holds the instance up for long.
constexpr auto CONNECTION_DEADLINE = std::chrono::seconds(2);
// Second starts kept while no handler is set yet (the program is still starting).
constexpr DWORD PIPE_BUFFER = 64 * 1024;

// Reads the thread's last error itself, so call it right after the failing call, before another
// API call can overwrite the code.
Error last_error(std::string_view what) {
  return make_error(std::string(what) + ": " + system_error_text(::GetLastError()));
}

// Owns one kernel handle and closes it on destruction. CreateFileW and CreateNamedPipeW report
// failure as INVALID_HANDLE_VALUE, CreateEventW and OpenProcess as null; the constructor folds
// both into null, so one bool test covers them.
struct Handle {
  HANDLE value = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : value(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(Handle&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      value = std::exchange(other.value, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }
  void reset() {
    if (value != nullptr) ::CloseHandle(value);
    value = nullptr;
  }
  explicit operator bool() const { return value != nullptr; }
};

// A passed deadline gives 0, which turns the wait into a poll; the cap of 60000 keeps a distant
// one from reaching INFINITE. Fractions are cut: 1.9 ms left gives 1.
DWORD milliseconds_until(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return static_cast<DWORD>(std::clamp<long long>(left.count(), 0, 60'000));
}

// The current user's SID (TokenUser), as bytes.
Result<std::vector<unsigned char>> current_user_sid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) {
    return last_error("ler o usuário do processo");
  }
  Handle token(raw);
  // The call without a buffer only learns the size; the second call fills a buffer of that size.
  DWORD size = 0;
  ::GetTokenInformation(token.value, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.value, TokenUser, buffer.data(), size, &size)) {
    return last_error("ler o usuário do processo");
  }
  auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
  const DWORD length = ::GetLengthSid(user->User.Sid);
  const auto* bytes = static_cast<const unsigned char*>(user->User.Sid);
  // User.Sid points into `buffer`, so the SID's bytes are copied out before the buffer is
  // destroyed.
  return std::vector<unsigned char>(bytes, bytes + length);
}

// A pipe only `sid` may open: its owner, with the only entry of its access list.
struct PipeSecurity {
  // `attributes` points at `descriptor`, and `descriptor` at the bytes of both vectors. The object
  // must therefore stay at one address, behind its unique_ptr, and the vectors must not be resized
  // once user_only_security has filled them.
  std::vector<unsigned char> sid;
  std::vector<unsigned char> acl;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};
};

Result<std::unique_ptr<PipeSecurity>> user_only_security() {
  auto sid = current_user_sid();
  if (!sid) return Error{sid.error()};
  auto security = std::make_unique<PipeSecurity>();
  security->sid = std::move(*sid);
  PSID user = security->sid.data();
  // Room for the header, one entry and its SID: a SID with five sub-authorities takes 28 bytes,
  // giving 8 + 12 + 28 = 48. The entry's size already includes the first 4 bytes of a SID, so this
  // leaves 4 spare.
  security->acl.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user));
  auto* acl = reinterpret_cast<ACL*>(security->acl.data());
  if (!::InitializeAcl(acl, static_cast<DWORD>(security->acl.size()), ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
      !::InitializeSecurityDescriptor(&security->descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorOwner(&security->descriptor, user, FALSE) ||
      !::SetSecurityDescriptorDacl(&security->descriptor, TRUE, acl, FALSE)) {
    return last_error("preparar a segurança do canal");
  }
  security->attributes = {sizeof(SECURITY_ATTRIBUTES), &security->descriptor, FALSE};
  return security;
}

// Waits for an overlapped operation on `handle`; false when it failed, timed out or `stop`
// was set first (the operation is then cancelled).
bool finish(HANDLE handle, OVERLAPPED& overlapped, BOOL started, DWORD& transferred, HANDLE stop,
            DWORD timeout) {
  if (!started) {
    const DWORD error = ::GetLastError();
    // The client opened the pipe between its creation and ConnectNamedPipe: already connected,
    // with nothing to wait for.
    if (error == ERROR_PIPE_CONNECTED) return true;
    if (error != ERROR_IO_PENDING) return false;
    // The operation's event comes first because the wait reports the lowest signalled index: an
    // operation that completes just as `stop` is set still counts as done.
    const HANDLE events[] = {overlapped.hEvent, stop};
    const DWORD count = stop != nullptr ? 2 : 1;
    // Reached on stop, timeout or a failed wait. After the cancel, GetOverlappedResult waits
    // (TRUE) until the kernel has finished with the OVERLAPPED and the data buffer, which the
    // caller is free to destroy once this returns.
    if (::WaitForMultipleObjects(count, events, FALSE, timeout) != WAIT_OBJECT_0) {
      ::CancelIoEx(handle, &overlapped);
      ::GetOverlappedResult(handle, &overlapped, &transferred, TRUE);
      return false;
    }
  }
  return ::GetOverlappedResult(handle, &overlapped, &transferred, FALSE) != 0;
}

// One deadline covers the whole read, since each round waits only for the time left: 300 bytes
// arriving as 100 and then 200 take two rounds. A round that yields nothing is a failure, which
// also keeps the loop from spinning.
bool read_exactly(HANDLE pipe, char* data, std::size_t size, HANDLE stop,
                  SteadyClock::time_point deadline) {
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  while (size > 0) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.value;
    DWORD got = 0;
    const BOOL started = ::ReadFile(pipe, data, static_cast<DWORD>(size), &got, &overlapped);
    if (!finish(pipe, overlapped, started, got, stop, milliseconds_until(deadline)) || got == 0) {
      return false;
    }
    data += got;
    size -= got;
  }
  return true;
}

// Like read_exactly, but without a stop event: only an error, an empty write or the deadline ends
// it early.
bool write_all(HANDLE pipe, const char* data, std::size_t size, SteadyClock::time_point deadline) {
  Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  while (size > 0) {
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.value;
    DWORD sent = 0;
    const BOOL started = ::WriteFile(pipe, data, static_cast<DWORD>(size), &sent, &overlapped);
    if (!finish(pipe, overlapped, started, sent, nullptr, milliseconds_until(deadline)) ||
        sent == 0) {
      return false;
    }
    data += sent;
    size -= sent;
  }
  return true;
}

// --- the running instance -------------------------------------------------------------------

class PipeInstance final : public SingleInstance {
 public:
  PipeInstance(InstanceNames names, std::unique_ptr<PipeSecurity> security)
      : names_(std::move(names)),
        security_(std::move(security)),
        stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~PipeInstance() override { release(); }

  // Starts the thread that owns the mutex and serves the pipe. Answers whether this process
  // became the instance, or why it could not.
  Result<bool> start() {
    // outcome.get() blocks until run sets this promise, so each path through run must set it
    // exactly once; a path that forgot would hang the caller.
    std::promise<Result<bool>> claimed;
    auto outcome = claimed.get_future();
    thread_ = std::thread([this, &claimed] { run(claimed); });
    auto result = outcome.get();
    // After either refusal run returns at once, so the join is short. Setting released_ then
    // leaves release, and with it the destructor, nothing to do.
    if (!result || !*result) {
      thread_.join();
      released_ = true;
    }
    return result;
  }

  void set_second_start_handler(std::function<void(SecondStart)> handler) override {
    inbox_.set_handler(std::move(handler));
  }

  // May be called repeatedly, and the destructor calls it too; a second caller waits on the lock
  // until the first has joined. Calling it on the serving thread would make that thread join
  // itself.
  void release() override {
    std::lock_guard lock(release_mutex_);
    if (released_) return;
    released_ = true;
    ::SetEvent(stop_.value);
    if (thread_.joinable()) thread_.join();
  }

 private:
  // A mutex belongs to the thread that took it: this thread takes it, serves, and gives it
  // up, whichever thread created or releases the instance.
  void run(std::promise<Result<bool>>& claimed) {
    // FALSE because the mutex may already exist and creation would then not grant it; the wait
    // with a zero timeout takes it or finds it held.
    Handle mutex(::CreateMutexW(nullptr, FALSE, names_.mutex.c_str()));
    if (!mutex) {
      claimed.set_value(last_error("criar o mutex da instância"));
      return;
    }
    const DWORD waited = ::WaitForSingleObject(mutex.value, 0);
    // WAIT_ABANDONED grants ownership as well: the previous holder ended without releasing.
    // Anything else answers false, which sends claim_single_instance on to hand_over.
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      claimed.set_value(false);
      return;
    }
    // Refused when anything else already has a pipe of this name: nobody can pose as the
    // instance to later starts.
    Handle listening = create_pipe(FILE_FLAG_FIRST_PIPE_INSTANCE);
    if (!listening) {
      claimed.set_value(last_error("criar o canal da instância"));
      ::ReleaseMutex(mutex.value);
      return;
    }
    // The pipe exists before the caller hears of success. The promise lives in start's frame and
    // may be gone after this, so nothing below may touch it.
    claimed.set_value(true);
    serve(std::move(listening));
    ::ReleaseMutex(mutex.value);
  }

  // run passes the first-instance flag once; later calls pass 0, because the flag would refuse a
  // second pipe while the first is still open.
  Handle create_pipe(DWORD extra_flags) {
    return Handle(::CreateNamedPipeW(
        names_.pipe.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | extra_flags,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, PIPE_BUFFER, PIPE_BUFFER, 0, &security_->attributes));
  }

  // Serves one client at a time. It ends when stop_ is set or when no new pipe can be created,
  // which leaves `listening` null; run then gives up the mutex.
  void serve(Handle listening) {
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (listening) {
      OVERLAPPED overlapped{};
      overlapped.hEvent = event.value;
      DWORD ignored = 0;
      const BOOL started = ::ConnectNamedPipe(listening.value, &overlapped);
      if (!finish(listening.value, overlapped, started, ignored, stop_.value, INFINITE)) {
        // finish answers false both for a stop and for a failed connection, so the event is polled
        // to tell them apart. After a failure, the new pipe is created before the assignment
        // closes the old one.
        if (::WaitForSingleObject(stop_.value, 0) == WAIT_OBJECT_0) return;
        listening = create_pipe(0);
        continue;
      }
      // The next client's pipe exists before this one goes: the name is never free.
      Handle connected = std::move(listening);
      listening = create_pipe(0);
      read_from(connected.value);
      ::DisconnectNamedPipe(connected.value);
    }
  }

  void read_from(HANDLE pipe) {
    // Length, body and answer share this deadline: a message that takes 1.5 s to arrive leaves 0.5
    // s for the answer.
    const auto deadline = SteadyClock::now() + CONNECTION_DEADLINE;
    std::array<unsigned char, MESSAGE_LENGTH_BYTES> prefix{};
    if (!read_exactly(pipe, reinterpret_cast<char*>(prefix.data()), prefix.size(), stop_.value,
                      deadline)) {
      return;
    }
    auto size = second_start_body_length(prefix);
    // A refused length ends the connection before a body is allocated.
    if (!size) return;
    std::string body(*size, '\0');
    if (!read_exactly(pipe, body.data(), body.size(), stop_.value, deadline)) return;
    auto start = parse_second_start(body);
    if (!start) return;
    inbox_.deliver(std::move(*start));
    // Sent only after deliver returns, because the sender ends once it has this byte. A message
    // that does not parse gets no answer, so its sender counts it as NotReached.
    write_all(pipe, reinterpret_cast<const char*>(&ACKNOWLEDGED), 1, deadline);
    ::FlushFileBuffers(pipe);
  }

  InstanceNames names_;
  std::unique_ptr<PipeSecurity> security_;
  Handle stop_;
  std::mutex release_mutex_;
  // Guarded by release_mutex_ in release; start sets it when the claim did not succeed.
  bool released_ = false;
  SecondStartInbox inbox_;
  std::thread thread_;
};

// --- a later start --------------------------------------------------------------------------

enum class Handover { Acknowledged, NotReached };

// Whether the process at the pipe's other end runs as `sid`.
bool server_runs_as(HANDLE pipe, const std::vector<unsigned char>& sid) {
  // A step that fails counts as a no, so a process that cannot be examined is treated like another
  // user's.
  ULONG process_id = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &process_id)) return false;
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return false;
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(process.value, TOKEN_QUERY, &raw)) return false;
  Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.value, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!::GetTokenInformation(token.value, TokenUser, buffer.data(), size, &size)) return false;
  auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
  return ::EqualSid(user->User.Sid, const_cast<unsigned char*>(sid.data())) != 0;
}

Result<Handover> hand_over(const std::wstring& pipe_name, const std::vector<unsigned char>& sid,
                           const std::string& message, SteadyClock::time_point deadline) {
  // Identification only: the instance may learn who sends, never act as this user.
  Handle pipe(::CreateFileW(
      pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
  // Not listening yet (or any more), or busy with another start: try again shortly.
  if (!pipe) return Handover::NotReached;
  // Checked before anything is written, so the command line does not go to another user's process.
  // It is an error rather than NotReached, so claim_single_instance gives up instead of retrying.
  if (!server_runs_as(pipe.value, sid)) {
    return make_error("o canal da instância em execução é de outro usuário");
  }
  if (!write_all(pipe.value, message.data(), message.size(), deadline)) {
    return Handover::NotReached;
  }
  // A closed pipe, a timeout or a byte other than ACKNOWLEDGED all end as NotReached, and the
  // caller may try again.
  unsigned char answer = 0;
  if (read_exactly(pipe.value, reinterpret_cast<char*>(&answer), 1, nullptr, deadline) &&
      answer == ACKNOWLEDGED) {
    return Handover::Acknowledged;
  }
  return Handover::NotReached;
}

}  // namespace

Result<InstanceNames> instance_names(std::wstring_view app_id) {
  auto sid = current_user_sid();
  if (!sid) return Error{sid.error()};
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid->data(), &text)) return last_error("ler o usuário do processo");
  // The text was allocated by the system and is freed with LocalFree, so it is copied first.
  const std::wstring user(text);
  ::LocalFree(text);
  const std::wstring base = std::wstring(app_id) + L"-" + user;
  // App id "app" and user S-1-5-21-1-2-3-1001 give Local\app-S-1-5-21-1-2-3-1001 and
  // \\.\pipe\app-S-1-5-21-1-2-3-1001.
  return InstanceNames{L"Local\\" + base, L"\\\\.\\pipe\\" + base};
}

Result<InstanceClaim> claim_single_instance(const InstanceNames& names, const SecondStart& start,
                                            std::chrono::milliseconds patience) {
  const auto deadline = SteadyClock::now() + patience;
  auto security = user_only_security();
  if (!security) return Error{security.error()};
  // Copied because `security` moves into each PipeInstance tried, while hand_over still needs the
  // SID.
  const std::vector<unsigned char> sid = (*security)->sid;
  const std::string message = encode_second_start(start);
  while (true) {
    auto instance = std::make_unique<PipeInstance>(names, std::move(*security));
    auto became = instance->start();
    // Only a held mutex leads to another round; a failure to create the mutex or the pipe is
    // final.
    if (!became) return Error{became.error()};
    if (*became) return InstanceClaim(std::unique_ptr<SingleInstance>(std::move(instance)));
    // The attempt above consumed the previous one, so the next round needs its own.
    security = user_only_security();
    if (!security) return Error{security.error()};
    // Another start holds the mutex: it runs, or is about to listen.
    auto handed = hand_over(names.pipe, sid, message, deadline);
    if (!handed) return Error{handed.error()};
    if (*handed == Handover::Acknowledged) return InstanceClaim(HandedOver{});
    // Tested after both attempts, so even a patience of zero gets one claim and one hand-over. If
    // the holder ends meanwhile, a later round takes the mutex itself.
    if (SteadyClock::now() >= deadline) {
      return make_error("o Orv Vesk já está aberto mas não respondeu");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace orv::platform::windows_backend
