#pragma once
// The web UI's built files, compiled into the program as Brotli streams and keyed by path.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel {

using AssetBytes = std::span<const std::uint8_t>;

enum class CspSourceKind { Script, Style };

// One content-security-policy hash source such as 'sha256-…'.
struct CspHashSource {
  CspSourceKind kind;
  std::string value;
};

struct EmbeddedAssets {
  // Key: "/" + the file's path inside the web build's output. Value: one whole Brotli stream.
  std::map<std::string, AssetBytes, std::less<>> files;
  // Main module, dialog, file-system, web view and path bindings, in this order.
  std::vector<CspHashSource> script_hashes;
  // Hash sources of inline content per page key; our page shell has none.
  std::map<std::string, std::vector<CspHashSource>, std::less<>> page_hashes;
};

// What the shell asks when it serves a request: the stored (compressed) bytes of a key.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual std::optional<AssetBytes> find(std::string_view key) const = 0;
};

class EmbeddedAssetProvider final : public AssetProvider {
 public:
  explicit EmbeddedAssetProvider(EmbeddedAssets table) : table_(std::move(table)) {}
  std::optional<AssetBytes> find(std::string_view key) const override {
    auto it = table_.files.find(key);
    if (it == table_.files.end()) return std::nullopt;
    return it->second;
  }
  const EmbeddedAssets& table() const { return table_; }

 private:
  EmbeddedAssets table_;
};

// The table of this build, generated from the web UI's output (library orvandel_embedded_assets).
EmbeddedAssets embedded_assets();

}  // namespace orvandel
