#include "account/wechat_state.h"

#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace orvandel {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 24;
// The largest multiple of 62 below 256: bytes at or above it are drawn again, so every
// character is equally likely.
constexpr unsigned kAcceptBelow = 256 / kAlphabet.size() * kAlphabet.size();

// OpenSSL's generator keeps a DRBG per thread, seeded from the operating system.
void append_random_characters(std::string& out) {
  std::array<unsigned char, 64> pool{};
  std::size_t used = pool.size();
  while (out.size() < kRandomLength) {
    if (used == pool.size()) {
      // RAND_bytes fails only when the OS cannot seed it; drawing again is all that can be done.
      while (RAND_bytes(pool.data(), static_cast<int>(pool.size())) != 1) {
      }
      used = 0;
    }
    const unsigned byte = pool[used++];
    if (byte < kAcceptBelow) out.push_back(kAlphabet[byte % kAlphabet.size()]);
  }
}

std::string lower_hex(std::uint64_t value) {
  if (value == 0) return "0";
  std::string digits;
  while (value != 0) {
    digits.insert(digits.begin(), "0123456789abcdef"[value & 0xF]);
    value >>= 4;
  }
  return digits;
}

}  // namespace

std::string generate_wechat_state() {
  std::string state;
  state.reserve(kRandomLength + 16);
  append_random_characters(state);
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  const auto millis = since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
  return state + lower_hex(millis);
}

}  // namespace orvandel
