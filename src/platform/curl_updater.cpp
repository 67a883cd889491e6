#include "platform/curl_updater.hpp"

#include <curl/curl.h>

#include "platform/minisign.hpp"
#include "platform/semver.hpp"

namespace orv::platform {
namespace {

struct Transfer {
  std::vector<std::uint8_t> body;
  size_t limit = 0;
  bool over_limit = false;
  const std::atomic<bool>* cancelled = nullptr;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->limit) {
    transfer->over_limit = true;
    return 0;  // makes libcurl stop with a write error
  }
  transfer->body.insert(transfer->body.end(), data, data + bytes);
  return bytes;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled->load() ? 1 : 0;
}

struct EasyCloser {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

struct Response {
  long status = 0;
  std::vector<std::uint8_t> body;
};

enum class Kind { Manifest, Installer };

}  // namespace

namespace {

Result<Response> fetch(const std::string& address, Kind kind, const std::atomic<bool>& cancelled) {
  auto checked = checked_update_url(address);
  if (!checked) return make_error(checked.error());
  std::unique_ptr<CURL, EasyCloser> handle(curl_easy_init());
  if (!handle) return make_error("não consegui iniciar a conexão com o servidor de atualização");
  CURL* curl = handle.get();
  Transfer transfer;
  transfer.limit = kind == Kind::Manifest ? MAX_MANIFEST_BYTES : MAX_INSTALLER_BYTES;
  transfer.cancelled = &cancelled;
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, checked->c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects may only lead to https, even from a loopback address.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, MAX_REDIRECTS);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, CONNECT_TIMEOUT_SECONDS);
  if (kind == Kind::Manifest) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, MANIFEST_TIMEOUT_SECONDS);
  } else {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, LOW_SPEED_SECONDS);
  }
  // Worker threads: no signals for time-outs.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "OrvVesk-updater");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  // Compressed answers are welcome; the size caps apply to the bytes after decompression.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

  const CURLcode code = curl_easy_perform(curl);
  if (transfer.over_limit) {
    return make_error(kind == Kind::Manifest ? "resposta do servidor de atualização grande demais"
                                             : "instalador da atualização grande demais");
  }
  if (code == CURLE_ABORTED_BY_CALLBACK) return make_error("atualização cancelada");
  if (code != CURLE_OK) {
    std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return make_error(
        (kind == Kind::Manifest ? "servidor de atualização: " : "download da atualização: ") +
        detail);
  }
  Response response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace

CurlUpdater::CurlUpdater(UpdaterSettings settings, std::unique_ptr<UpdateInstaller> installer)
    : settings_(std::move(settings)), installer_(std::move(installer)) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

CurlUpdater::~CurlUpdater() {
  curl_global_cleanup();
}

Result<std::optional<DownloadedUpdate>> CurlUpdater::check() {
  using Answer = Result<std::optional<DownloadedUpdate>>;
  if (cancelled_) return make_error("atualização cancelada");
  auto key = parse_minisign_public_key(settings_.public_key);
  if (!key) return make_error(key.error());
  auto running = parse_semver(settings_.current_version);
  if (!running) return make_error("versão em execução inválida: " + settings_.current_version);

  auto answer = fetch(expand_endpoint(settings_), Kind::Manifest, cancelled_);
  if (!answer) return make_error(answer.error());
  if (answer->status == 204) return Answer(std::nullopt);
  if (answer->status < 200 || answer->status > 299) {
    return make_error("o servidor de atualização respondeu " + std::to_string(answer->status));
  }
  const std::string_view manifest(reinterpret_cast<const char*>(answer->body.data()),
                                  answer->body.size());
  auto release = parse_update_manifest(manifest, settings_.target + "-" + settings_.arch);
  if (!release) return make_error(release.error());
  // Never a downgrade, nor the same version again.
  if (compare_semver(*parse_semver(release->version), *running) <= 0) {
    return Answer(std::nullopt);
  }
  auto signature = parse_minisign_signature(release->signature);
  if (!signature) return make_error(signature.error());

  auto download = fetch(release->url, Kind::Installer, cancelled_);
  if (!download) return make_error(download.error());
  if (download->status < 200 || download->status > 299) {
    return make_error("o download da atualização respondeu " + std::to_string(download->status));
  }
  if (auto verified = verify_minisign(*key, *signature, download->body); !verified) {
    return make_error(verified.error());
  }
  return Answer(DownloadedUpdate{std::move(release).value(), std::move(download->body)});
}

Status CurlUpdater::install(const DownloadedUpdate& update) {
  return installer_->install(update.installer);
}

void CurlUpdater::restart_on_exit() {
  installer_->restart_on_exit();
}

}  // namespace orv::platform
