#pragma once
// One HTTP exchange on a libcurl handle the caller has set up (address, method, time-out), with
// the reply's status and body collected and the failure placed before or after the reply's head.
#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace orvandel {

struct CurlHandleFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleFree>;

// Every account request, the code exchange as well as the mail login and the refresh, ends at the
// latest this long after it started, from connecting until the body has been read: the page keeps
// its account buttons disabled while one runs, so a server that stalls or trickles must not hold
// them for as long as it likes.
inline constexpr long kWholeRequestTimeOutMs = 20'000;

// A fresh handle: HTTP/1.1, TLS 1.2 or newer with peers verified against the system's roots, the
// whole-request time-out, and libcurl's defaults otherwise; null when libcurl cannot make one.
CurlHandle new_curl_handle();

struct TransferResult {
  enum class Stage { Replied, SendFailed, ReadFailed };
  Stage stage = Stage::SendFailed;
  std::string failure;  // the client's description when the exchange failed
  long status = 0;
  std::string body;  // decoded as UTF-8, invalid sequences replaced
};

TransferResult perform_transfer(CURL* handle);

// The client's failure text for an exchange that got no whole reply ("请求失败: …" before the
// reply's head, "读取响应失败: …" after it), or nothing when the reply came.
std::optional<std::string> transfer_failure_text(const TransferResult& result);

}  // namespace orvandel
