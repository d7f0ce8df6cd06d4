#pragma once
// What of the account server's replies reaches the page and the log. Texts that come from the
// server are cut to kShownTextLimit characters (a hostile server's 10 MB nick name would
// otherwise be shown and logged whole), and nothing that may carry the user's token, a login code
// or a password is passed on: the page shows what the log writes.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvandel {

// An account command's error text: the reply after "; body=" and the piece of it that the JSON
// reader quotes ("last read: …") as three asterisks, since either may hold the user's token; the
// rest cut.
std::string shown_error(std::string_view error);

// A text from the server (its message, a name), cut, with every occurrence of `secret` (a value
// the request carried) as three asterisks.
std::string shown_text(std::string_view text, std::string_view secret = {});

// The reply's compact JSON text with the value of every member named token or password, at any
// depth, as three asterisks.
std::string without_secret_members(const nlohmann::json& reply);

}  // namespace orvandel
