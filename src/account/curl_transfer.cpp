/*
 * Runs one HTTP exchange on a prepared libcurl handle. perform_transfer points on_header and
 * on_body at a Collected on its stack: head_complete tells whether a failure came before or after
 * the final reply head, and the body cap stops oversized replies. Handles come from
 * new_curl_handle, which also runs libcurl's global setup once. transfer_failure_text turns a
 * failed result into the client's message.
 */
#include "account/curl_transfer.h"

#include <cstddef>
#include <mutex>
#include <string_view>

#include "common/text.h"

namespace orvandel {
namespace {

// Account replies are a few hundred bytes; the cap keeps a misbehaving server from exhausting
// memory.
constexpr std::size_t kMaxBodyBytes = 16u << 20;

// State shared by both callbacks for one transfer; handle lets on_header ask libcurl for the
// status of the head that just ended.
struct Collected {
  bool head_complete = false;
  bool body_too_large = false;
  std::string raw_body;
  CURL* handle = nullptr;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& collected = *static_cast<Collected*>(user);
  const std::string_view line(data, size * count);
  // A bare line ends a head, and only then is that head's status known.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(collected.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) collected.head_complete = true;  // 1xx heads are followed by the real one
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& collected = *static_cast<Collected*>(user);
  const std::size_t bytes = size * count;
  // Example: with 16 MiB less 10 bytes already held, a 20-byte chunk is refused, and the transfer
  // fails instead of growing past the cap.
  if (collected.raw_body.size() + bytes > kMaxBodyBytes) {
    collected.body_too_large = true;
    return 0;  // makes libcurl end the transfer with a write error
  }
  collected.raw_body.append(data, bytes);
  return bytes;
}

}  // namespace

CurlHandle new_curl_handle() {
  static std::once_flag global_init;
  // call_once keeps the global setup to a single run even when worker threads ask for handles at
  // the same time.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlHandle handle(curl_easy_init());
  if (handle) {
    curl_easy_setopt(handle.get(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle.get(), CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);  // 1.2 or newer
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT_MS, kWholeRequestTimeOutMs);
  }
  return handle;
}

TransferResult perform_transfer(CURL* handle) {
  Collected collected;
  collected.handle = handle;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // worker threads: time-outs without SIGALRM
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &collected);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &collected);

  const CURLcode code = curl_easy_perform(handle);
  // error_buffer lives in this stack frame, so the handle must stop pointing at it before the
  // function returns.
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);

  TransferResult result;
  if (code != CURLE_OK) {
    result.stage = collected.head_complete ? TransferResult::Stage::ReadFailed
                                           : TransferResult::Stage::SendFailed;
    // The write error libcurl reports for a refused chunk says nothing of the cap, so the cap is
    // named instead; 16u << 20 shifted back by 20 gives 16.
    if (collected.body_too_large) {
      result.failure = "response body larger than " + std::to_string(kMaxBodyBytes >> 20) + " MiB";
    } else {
      result.failure = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    }
    return result;
  }
  result.stage = TransferResult::Stage::Replied;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
  result.body = utf8_lossy(collected.raw_body);
  return result;
}

std::optional<std::string> transfer_failure_text(const TransferResult& result) {
  switch (result.stage) {
    case TransferResult::Stage::SendFailed:
      return "请求失败: " + result.failure;
    case TransferResult::Stage::ReadFailed:
      return "读取响应失败: " + result.failure;
    case TransferResult::Stage::Replied:
      break;
  }
  return std::nullopt;
}

}  // namespace orvandel
