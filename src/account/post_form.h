#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "account/url_codec.h"
#include "common/outcome.h"

namespace orvandel {

// POSTs the pairs form-encoded in order on a client made for this one request, bounded like every
// account request (kWholeRequestTimeOutMs), and reads the reply as one JSON value. Errors:
// "请求失败: …", "读取响应失败: …", "响应解析失败: …", "服务器错误: …".
Outcome<nlohmann::json> post_form(const std::string& url, const FormPairs& pairs);

}  // namespace orvandel
