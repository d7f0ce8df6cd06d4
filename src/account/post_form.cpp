/*
 * Sends one form POST on its own handle and returns the parsed JSON reply; each failing step gets
 * its own prefixed message.
 */
#include "account/post_form.h"

#include "account/curl_transfer.h"
#include "account/http_status.h"
#include "account/json_readers.h"

namespace orvandel {

Outcome<nlohmann::json> post_form(const std::string& url, const FormPairs& pairs) {
  const CurlHandle handle = new_curl_handle();
  if (!handle) return fail("请求失败: " + std::string(curl_easy_strerror(CURLE_FAILED_INIT)));
  const std::string body = form_urlencode(pairs);
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  // libcurl sends a POST with these fields as application/x-www-form-urlencoded.
  curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle.get(), CURLOPT_COPYPOSTFIELDS, body.c_str());

  const TransferResult reply = perform_transfer(handle.get());
  if (auto failed = transfer_failure_text(reply)) return fail(std::move(*failed));
  // A status outside 2xx fails even when its body is valid JSON.
  if (reply.status < 200 || reply.status > 299) {
    return fail("服务器错误: " + display_http_status(reply.status));
  }
  auto value = parse_json_text(reply.body);
  if (!value) return fail("响应解析失败: " + value.error());
  return value;
}

}  // namespace orvandel
