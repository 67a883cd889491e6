#include "downloads.hpp"

#include "runtime.hpp"

namespace orv::test_runtime {

void DownloadOperation::finish(wv::COREWEBVIEW2_DOWNLOAD_STATE state, int interrupt_reason,
                               INT64 bytes) {
  if (state_ != wv::COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
  state_ = state;
  interrupt_reason_ = interrupt_reason;
  bytes_received_ = bytes;
  state_changed_.raise(static_cast<wv::ICoreWebView2DownloadOperation*>(this),
                       static_cast<IUnknown*>(nullptr));
}

HRESULT DownloadOperation::Cancel() {
  if (state_ != wv::COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
  Runtime::instance().emit("download_cancelled", {{"result_path", narrow(result_path_.c_str())}});
  // A cancelled download leaves no file behind.
  DeleteFileW(result_path_.c_str());
  finish(wv::COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, 1, bytes_received_);
  return S_OK;
}

}  // namespace orv::test_runtime
