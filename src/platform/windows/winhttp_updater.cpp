#include "platform/windows/winhttp_updater.hpp"

#include <windows.h>

#include <winhttp.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "update_formats/update_manifest.hpp"
#include "url/url.hpp"
#include "platform/windows/wide_text.hpp"

namespace orv::platform::windows_backend {

struct WinHttpUpdater::Cancellation {
  std::mutex mutex;
  bool cancelled = false;
  HINTERNET request = nullptr;  // the request under way, closed by cancel()
};

namespace {

using Clock = std::chrono::steady_clock;
using Cancellation = WinHttpUpdater::Cancellation;

constexpr const char* CANCELLED = "atualização cancelada";

struct HandleClose {
  void operator()(HINTERNET handle) const { ::WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleClose>;

// How much a transfer may bring and how long it may take.
struct Limits {
  size_t max_bytes;
  // Every blocking step (resolving, connecting, sending, waiting for bytes) is given up after
  // this.
  long step_seconds;
  // The manifest: the whole exchange. None for the installer, which may be large.
  std::optional<Clock::duration> total;
  // The installer: given up when slower than LOW_SPEED_BYTES a second over LOW_SPEED_SECONDS.
  bool low_speed_check;
};

Limits limits_of(UpdateTransfer kind) {
  if (kind == UpdateTransfer::Manifest) {
    return {update_formats::MAX_MANIFEST_BYTES, CONNECT_TIMEOUT_SECONDS,
            std::chrono::seconds(MANIFEST_TIMEOUT_SECONDS), false};
  }
  return {MAX_INSTALLER_BYTES, LOW_SPEED_SECONDS, std::nullopt, true};
}

std::string winhttp_error_text(DWORD error) {
  switch (error) {
    case ERROR_WINHTTP_TIMEOUT:
      return "tempo esgotado";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "o nome do servidor não foi encontrado";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "não foi possível conectar ao servidor";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "a conexão com o servidor caiu";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "o certificado do servidor não foi aceito";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "resposta inválida do servidor";
    default:
      break;
  }
  // WinHTTP's own codes are described by its module, not the system's table.
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
      ::GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (text == nullptr) return system_error_text(error);
  std::wstring message(text, length);
  ::LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  return message.empty() ? "erro " + std::to_string(error) : narrow(message);
}

bool is_followed_redirect(DWORD status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The request under way, reachable by cancel(). Whichever of the two comes first closes it.
class RegisteredRequest {
 public:
  RegisteredRequest(Cancellation& cancellation, HINTERNET request)
      : cancellation_(cancellation), request_(request) {
    std::lock_guard lock(cancellation_.mutex);
    if (cancellation_.cancelled) {
      ::WinHttpCloseHandle(request_);
      request_ = nullptr;
    } else {
      cancellation_.request = request_;
    }
  }
  ~RegisteredRequest() {
    std::lock_guard lock(cancellation_.mutex);
    if (cancellation_.request == request_ && request_ != nullptr) {
      ::WinHttpCloseHandle(request_);
      cancellation_.request = nullptr;
    }
  }
  RegisteredRequest(const RegisteredRequest&) = delete;
  RegisteredRequest& operator=(const RegisteredRequest&) = delete;

  // The handle while not cancelled; null once cancel() has closed it (it must not be used).
  HINTERNET get() const {
    std::lock_guard lock(cancellation_.mutex);
    return cancellation_.cancelled ? nullptr : request_;
  }

 private:
  Cancellation& cancellation_;
  HINTERNET request_;
};

bool is_cancelled(Cancellation& cancellation) {
  std::lock_guard lock(cancellation.mutex);
  return cancellation.cancelled;
}

std::optional<std::wstring> location_header(HINTERNET request) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                             value.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

// A session with the step limits, WinHTTP's decompression, and no redirect of its own.
Result<Handle> open_session(const Limits& limits) {
  // The automatic proxy (Windows 8.1 and later) follows the user's and the system's settings.
  Handle session(::WinHttpOpen(L"OrvVesk-updater", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    session.reset(::WinHttpOpen(L"OrvVesk-updater", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  }
  if (!session) return make_error(winhttp_error_text(::GetLastError()));
  const int step = static_cast<int>(limits.step_seconds * 1000);
  ::WinHttpSetTimeouts(session.get(), step, step, step, step);
  DWORD decompression = WINHTTP_DECOMPRESSION_FLAG_ALL;
  // Without it (before Windows 8.1) nothing asks for compressed answers.
  ::WinHttpSetOption(session.get(), WINHTTP_OPTION_DECOMPRESSION, &decompression,
                     sizeof decompression);
  DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects,
                          sizeof redirects)) {
    return make_error(winhttp_error_text(::GetLastError()));
  }
  return session;
}

Result<HttpAnswer> fetch(const std::string& address, UpdateTransfer kind,
                         Cancellation& cancellation) {
  const std::string prefix =
      kind == UpdateTransfer::Manifest ? "servidor de atualização: " : "download da atualização: ";
  const Limits limits = limits_of(kind);
  const Clock::time_point started = Clock::now();
  auto checked = checked_update_url(address);
  if (!checked) return make_error(checked.error());
  if (is_cancelled(cancellation)) return make_error(CANCELLED);

  auto session = open_session(limits);
  if (!session) return make_error(prefix + session.error());

  std::string target = *checked;
  for (long redirects = 0;; ++redirects) {
    if (is_cancelled(cancellation)) return make_error(CANCELLED);
    auto url = url::parse(target);
    if (!url) return make_error(prefix + "endereço inválido");
    const bool secure = url->scheme() == "https";
    std::string_view host = url->hostname();
    if (host.size() >= 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const INTERNET_PORT port = url->port_number().value_or(secure ? 443 : 80);
    const std::wstring path = widen(std::string(url->pathname()) + std::string(url->search()));

    Handle connection(::WinHttpConnect(session->get(), widen(host).c_str(), port, 0));
    if (!connection) return make_error(prefix + winhttp_error_text(::GetLastError()));
    HINTERNET opened = ::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            secure ? WINHTTP_FLAG_SECURE : 0);
    if (opened == nullptr) return make_error(prefix + winhttp_error_text(::GetLastError()));
    RegisteredRequest request(cancellation, opened);

    auto failed = [&](DWORD error) -> Result<HttpAnswer> {
      if (is_cancelled(cancellation)) return make_error(CANCELLED);
      return make_error(prefix + winhttp_error_text(error));
    };
    HINTERNET handle = request.get();
    if (handle == nullptr) return make_error(CANCELLED);
    if (!::WinHttpSendRequest(handle, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                              0, 0, 0)) {
      return failed(::GetLastError());
    }
    if ((handle = request.get()) == nullptr) return make_error(CANCELLED);
    if (!::WinHttpReceiveResponse(handle, nullptr)) return failed(::GetLastError());
    if ((handle = request.get()) == nullptr) return make_error(CANCELLED);

    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::WinHttpQueryHeaders(handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                               WINHTTP_NO_HEADER_INDEX)) {
      return failed(::GetLastError());
    }
    if (is_followed_redirect(status)) {
      auto location = location_header(handle);
      auto next = location ? redirect_target(target, narrow(*location)) : std::nullopt;
      if (next) {
        if (redirects >= MAX_REDIRECTS) return make_error(prefix + "redirecionamentos demais");
        if (!next->starts_with("https://")) {
          return make_error(prefix + "redirecionamento recusado para " + *next);
        }
        target = std::move(*next);
        continue;
      }
      // A redirect status without a place: the answer as it is.
    }

    HttpAnswer response;
    response.status = status;
    Clock::time_point window_start = Clock::now();
    size_t window_bytes = 0;
    std::vector<std::uint8_t> chunk(64 * 1024);
    for (;;) {
      if ((handle = request.get()) == nullptr) return make_error(CANCELLED);
      DWORD got = 0;
      if (!::WinHttpReadData(handle, chunk.data(), static_cast<DWORD>(chunk.size()), &got)) {
        return failed(::GetLastError());
      }
      if (got == 0) break;
      if (response.body.size() + got > limits.max_bytes) {
        return make_error(kind == UpdateTransfer::Manifest
                              ? "resposta do servidor de atualização grande demais"
                              : "instalador da atualização grande demais");
      }
      response.body.insert(response.body.end(), chunk.begin(), chunk.begin() + got);
      const Clock::time_point now = Clock::now();
      if (limits.total && now - started > *limits.total) {
        return make_error(prefix + "tempo esgotado");
      }
      window_bytes += got;
      if (limits.low_speed_check && now - window_start >= std::chrono::seconds(LOW_SPEED_SECONDS)) {
        if (window_bytes < static_cast<size_t>(LOW_SPEED_BYTES * LOW_SPEED_SECONDS)) {
          return make_error(prefix + "transferência lenta demais");
        }
        window_start = now;
        window_bytes = 0;
      }
    }
    if (is_cancelled(cancellation)) return make_error(CANCELLED);
    return response;
  }
}

}  // namespace

std::optional<std::string> redirect_target(std::string_view current, std::string_view location) {
  auto base = url::parse(current);
  if (!base) return std::nullopt;
  auto resolved = url::parse(location, &*base);
  if (!resolved) return std::nullopt;
  return resolved->href();
}

WinHttpUpdater::WinHttpUpdater(UpdaterSettings settings, std::unique_ptr<UpdateInstaller> installer)
    : settings_(std::move(settings)),
      installer_(std::move(installer)),
      cancellation_(std::make_shared<Cancellation>()) {}

WinHttpUpdater::~WinHttpUpdater() = default;

void WinHttpUpdater::cancel() {
  std::lock_guard lock(cancellation_->mutex);
  cancellation_->cancelled = true;
  if (cancellation_->request != nullptr) {
    // Ends a send, receive or read blocked on it in the worker.
    ::WinHttpCloseHandle(cancellation_->request);
    cancellation_->request = nullptr;
  }
}

Result<HttpAnswer> WinHttpUpdater::get(const std::string& url, UpdateTransfer kind) {
  return fetch(url, kind, *cancellation_);
}

Result<std::optional<DownloadedUpdate>> WinHttpUpdater::check() {
  if (is_cancelled(*cancellation_)) return make_error(CANCELLED);
  return search_update(settings_, [this](const std::string& url, UpdateTransfer transfer) {
    return fetch(url, transfer, *cancellation_);
  });
}

Status WinHttpUpdater::install(const DownloadedUpdate& update) {
  return installer_->install(update.installer);
}

void WinHttpUpdater::restart_on_exit() {
  installer_->restart_on_exit();
}

}  // namespace orv::platform::windows_backend
