/*
 * Answers an asset request from the embedded asset table. The request path is decoded into a
 * lookup path, and up to four table keys are tried in order. The first entry whose Brotli stream
 * decodes is returned, with HTML text repaired and a MIME type chosen. decompress_asset decodes by
 * growing one output buffer until the decoder reports the end.
 */
#include "shell/assets/serving.h"

#include <brotli/decode.h>

#include <array>
#include <memory>

#include "common/text.h"
#include "shell/assets/mime.h"

namespace orvandel {
namespace {

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

std::string lookup_key(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  if (!path.starts_with('/')) key += '/';
  key += path;
  return key;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_asset(AssetBytes stream) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  // The buffer is at least one byte, so the decoder always has somewhere to write even for an
  // empty stream; it doubles on each NEEDS_MORE_OUTPUT.
  std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size(), 1));
  std::size_t in_left = stream.size();
  const std::uint8_t* in_next = stream.data();
  std::size_t produced = 0;
  for (;;) {
    std::size_t out_left = out.size() - produced;
    std::uint8_t* out_next = out.data() + produced;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &in_left, &in_next,
                                                               &out_left, &out_next, nullptr);
    produced = out.size() - out_left;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (in_left != 0) return std::nullopt;  // bytes after the end of the stream
      out.resize(produced);
      return out;
    }
    // All input is handed over at once, so NEEDS_MORE_INPUT means a truncated stream, and it fails
    // like any other error.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
    out.resize(out.size() * 2);
  }
}

std::optional<ServedAsset> serve_asset(const AssetProvider& assets, std::string_view request_path) {
  std::string_view trimmed = request_path;
  if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode_bytes(trimmed));
  if (path.empty())
    path = "index.html";
  else if (path.starts_with('/'))
    path.erase(0, 1);

  // Worked example: "/docs/" becomes "docs" and tries "/docs", "/docs.html", "/docs/index.html",
  // then the page shell "/index.html".
  const std::array<std::string, 4> candidates = {lookup_key(path), lookup_key(path + ".html"),
                                                 lookup_key(path + "/index.html"),
                                                 lookup_key("index.html")};
  for (const std::string& key : candidates) {
    std::optional<AssetBytes> stored = assets.find(key);
    if (!stored) continue;
    std::optional<std::vector<std::uint8_t>> content = decompress_asset(*stored);
    if (!content) continue;  // a broken stream counts as absent
    if (key.ends_with(".html")) {
      std::string text =
          utf8_lossy({reinterpret_cast<const char*>(content->data()), content->size()});
      content->assign(text.begin(), text.end());
    }
    // The type comes from the decoded request path, not from the key that matched, so a fallback
    // page is typed by sniffing its content.
    std::string mime(asset_mime_type(path, *content));
    return ServedAsset{key, std::move(*content), std::move(mime)};
  }
  return std::nullopt;
}

}  // namespace orvandel
