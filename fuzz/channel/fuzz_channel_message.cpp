// Whatever a page sends on the channel: the message parse must answer every byte string with a
// message or one error text, and the scope check must judge every path text without crashing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/channel/message.h"
#include "shell/grant/grant.h"
#include "shell/grant/scope.h"
#include "shell/services/path_ops.h"

using namespace orvandel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte splits the input into the request path and the body.
  if (size == 0) return 0;
  const std::size_t name_length = std::min<std::size_t>(data[0], size - 1);
  std::string_view name(reinterpret_cast<const char*>(data + 1), name_length);
  std::span<const std::uint8_t> body(data + 1 + name_length, size - 1 - name_length);

  auto message = parse_message(name, {body.begin(), body.end()});
  if (message) {
    (void)encode_reply(Reply::of(message.value().args));
  } else {
    (void)encode_reply(Reply::failure(message.error()));
  }

  static FsScope scope(ScopeRecord{{{"$HOME/*"}, {"$HOME/**"}}, {}}, "/home/ann");
  std::string_view path(reinterpret_cast<const char*>(body.data()), body.size());
  auto reached = scope.check(path);
  // Whatever the scope lets through is normalised and stays below the home folder, letter for
  // letter.
  if (reached) {
    const std::string& text = reached.value();
    if (text != "/home/ann" && !text.starts_with("/home/ann/")) __builtin_trap();
    if (reached.value().find('\0') != std::string::npos) __builtin_trap();
  }
  (void)normalize_path(path);
  (void)parent_of(path);
  (void)extension_of(path);
  return 0;
}
