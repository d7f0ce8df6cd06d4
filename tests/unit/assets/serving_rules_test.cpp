// The serving rules against the real asset table and against a small table of our own for the
// cases the real one cannot show (broken streams, invalid UTF-8, .svg).
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/assets/assets.h"
#include "shell/assets/serving.h"

namespace orvandel {
namespace {

// Returns the first key with both the prefix and the suffix; if none has them it records a failure
// and returns an empty string.
std::string key_with(const EmbeddedAssets& table, std::string_view prefix,
                     std::string_view suffix) {
  for (const auto& [key, stream] : table.files)
    if (key.starts_with(prefix) && key.ends_with(suffix)) return key;
  ADD_FAILURE() << "no key " << prefix << "*" << suffix;
  return {};
}

// One request, the key whose content must be served for it, and the MIME type expected.
struct Case {
  std::string request;
  std::string served_key;
  std::string mime;
};

TEST(ServingRules, RealTable) {
  const EmbeddedAssetProvider provider(embedded_assets());
  const EmbeddedAssets& table = provider.table();
  const std::string main_module = key_with(table, "/assets/index-", ".js");
  const std::string stylesheet = key_with(table, "/assets/index-", ".css");
  const std::string dialog = key_with(table, "/assets/dialog-", ".js");
  // The stylesheet key without "/assets/", used to build requests that spell the directory in
  // other ways.
  const std::string stylesheet_name = stylesheet.substr(std::string("/assets/").size());

  // Anything that does not resolve to a key, including empty, directory, wrong-case and
  // path-escaping requests, falls back to /index.html. Percent escapes are decoded before lookup,
  // so "/assets%2F" still reaches the real stylesheet.
  const std::vector<Case> cases = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},    // by appending ".html"
      {"/assets/", "/index.html", "text/html"},  // last slash dropped, no such key
      {"/assets", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},  // signature beats extension
      {"/INDEX.HTML", "/index.html", "text/html"},         // keys are case-sensitive
      {"/Assets/" + stylesheet_name, "/index.html", "text/html"},
      {"/assets%2F" + stylesheet_name, stylesheet, "text/css"},  // decoded before lookup
      {"/assets%2f" + stylesheet_name, stylesheet, "text/css"},
      {"/%61ssets/" + stylesheet_name, stylesheet, "text/css"},
      {"//index.html", "/index.html", "text/html"},  // one leading slash removed
      {main_module, main_module, "text/javascript"},
      {main_module + "/", main_module, "text/javascript"},  // a trailing slash is dropped
      {dialog, dialog, "text/javascript"},
      {stylesheet, stylesheet, "text/css"},
      {"/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon"},
      {"/icons/icon-16.png", "/icons/icon-16.png", "image/png"},
      {"/icons/icon-32.png", "/icons/icon-32.png", "image/png"},
      {"/icons/", "/index.html", "text/html"},
      {"/%E4%B8%AD%E6%96%87", "/index.html", "text/html"},
      {"/%FF%FE", "/index.html", "text/html"},                  // invalid UTF-8 never fails
      {"/..%2F..%2Fetc%2Fpasswd", "/index.html", "text/html"},  // no request reaches the disk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("request \"" + c.request + "\"");
    auto served = serve_asset(provider, c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, c.served_key);
    EXPECT_EQ(served->mime_type, c.mime);
    // Each served result must carry exactly the decompressed bytes of the key it names.
    auto expected = decompress_asset(table.files.at(c.served_key));
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(served->content, *expected);
  }
}

std::vector<std::uint8_t> brotli(std::string_view text) {
  // The buffer is the encoder's worst-case bound plus 16 bytes; size goes in as the capacity and
  // comes back as the bytes written.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  // Window 22 gives these streams the same declared window as the compiled table's.
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// A table of our own; the streams live as long as the test.
class SmallTable : public AssetProvider {
 public:
  // add compresses the text, while add_raw stores bytes as given, for streams that must fail to
  // decode; a repeated key replaces the earlier stream.
  void add(std::string key, std::string_view text) { streams_[std::move(key)] = brotli(text); }
  void add_raw(std::string key, std::vector<std::uint8_t> bytes) {
    streams_[std::move(key)] = std::move(bytes);
  }
  // Exact-key lookup; an absent key yields nullopt.
  std::optional<AssetBytes> find(std::string_view key) const override {
    auto it = streams_.find(key);
    if (it == streams_.end()) return std::nullopt;
    return AssetBytes(it->second);
  }

 private:
  // std::less<> makes the map transparent, so find can take a string_view without building a
  // std::string.
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> streams_;
};

std::string text_of(const ServedAsset& served) {
  return std::string(served.content.begin(), served.content.end());
}

TEST(ServingRules, SmallTable) {
  SmallTable table;
  const std::string page = "<!DOCTYPE html><html><body>page</body></html>";
  table.add("/index.html", page);
  table.add("/docs/index.html", "<html>docs</html>");
  table.add("/about.html", "<html>about</html>");
  table.add("/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>");
  // Starts with the PNG signature, yet is served as application/octet-stream: a .svg name is typed
  // by extension only.
  table.add("/fake.svg", "\x89PNG\r\n\x1a\n....");
  table.add("/image.css", std::string("\x89PNG\r\n\x1a\n....", 12));
  table.add("/data.json", "{}");
  table.add("/noext", "plain");
  // 0xE9 alone is invalid UTF-8, so the request "/caf%E9.js" decodes to this key with U+FFFD in
  // its place.
  table.add("/caf\xEF\xBF\xBD.js", "x()");  // the key a broken percent sequence decodes to
  table.add("/bad.html", "<html>\xC3(</html>");
  // These bytes do not decode, so a request for /broken.js moves on to "/broken.js.html".
  table.add_raw("/broken.js", {0x0b, 0x02, 0x80, 0x42, 0x42});
  table.add("/broken.js.html", "<html>after broken</html>");
  table.add("/a.b/c", "abc");
  table.add("/notes.html", "just text");

  struct SmallCase {
    std::string request, key, mime, text;
  };
  const std::vector<SmallCase> cases = {
      {"/docs", "/docs/index.html", "text/html", "<html>docs</html>"},
      {"/docs/", "/docs/index.html", "text/html", "<html>docs</html>"},
      {"/about", "/about.html", "text/html", "<html>about</html>"},
      {"/logo.svg", "/logo.svg", "application/octet-stream", ""},  // .svg: by extension only
      {"/fake.svg", "/fake.svg", "application/octet-stream", ""},
      {"/image.css", "/image.css", "image/png", ""},  // the signature names the type
      {"/data.json", "/data.json", "application/octet-stream", "{}"},
      {"/noext", "/noext", "application/octet-stream", "plain"},
      {"/caf%E9.js", "/caf\xEF\xBF\xBD.js", "text/javascript", "x()"},
      {"/bad.html", "/bad.html", "text/html", "<html>\xEF\xBF\xBD(</html>"},
      {"/broken.js", "/broken.js.html", "text/html", "<html>after broken</html>"},
      {"/a.b/c", "/a.b/c", "application/octet-stream", "abc"},
      // no signature: the type comes from the requested path, not from the key that matched
      {"/notes", "/notes.html", "application/octet-stream", "just text"},
      {"/notes.html", "/notes.html", "text/html", "just text"},
      {"/nothing.css", "/index.html", "text/html", page},
  };
  for (const SmallCase& c : cases) {
    SCOPED_TRACE("request \"" + c.request + "\"");
    auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, c.key);
    EXPECT_EQ(served->mime_type, c.mime);
    // An empty expected text means the content is not compared for that row.
    if (!c.text.empty()) {
      EXPECT_EQ(text_of(*served), c.text);
    }
  }
}

TEST(ServingRules, FailsOnlyWithoutAPageShell) {
  SmallTable table;
  table.add("/app.js", "x()");
  // Without /index.html an unmatched request has nothing to fall back on, so no value comes back.
  EXPECT_FALSE(serve_asset(table, "/missing.js").has_value());
  // These bytes do not decode, so the page shell counts as missing.
  table.add_raw("/index.html", {0xff, 0xff, 0xff});
  EXPECT_FALSE(serve_asset(table, "/").has_value());  // a broken page shell counts as absent
  // An existing asset is still served when there is no page shell.
  EXPECT_TRUE(serve_asset(table, "/app.js").has_value());
}

}  // namespace
}  // namespace orvandel
