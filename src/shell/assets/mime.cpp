/*
 * Picks the MIME type of a served asset. The content is matched against a table of fixed byte
 * signatures in order, and then checked for an HTML opening tag. Only when both fail is the type
 * taken from the requested path's extension. asset_mime_type ties the two lookups together and
 * skips sniffing for paths ending in ".svg", so those are typed by extension alone.
 */
#include "shell/assets/mime.h"

#include <array>
#include <cctype>
#include <string>

namespace orvandel {
namespace {

struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view mime;
};

using namespace std::string_view_literals;

// Formats a web page or its assets may carry; text formats are told by extension instead.
constexpr std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xFF\xD8\xFF"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{8, "WEBP"sv, "image/webp"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{0, "%PDF-"sv, "application/pdf"},
    Signature{0,
              "\x00"
              "asm"sv,
              "application/wasm"},
    Signature{0, "wOFF"sv, "font/woff"},
    Signature{0, "wOF2"sv, "font/woff2"},
};

// Tags that open an HTML document, as the WHATWG sniffing rules list them (case-insensitive,
// after optional white space, ended by a space or ">").
constexpr std::array kHtmlOpenings = {"<!doctype html"sv, "<html"sv,   "<head"sv,  "<body"sv,
                                      "<script"sv,        "<iframe"sv, "<title"sv, "<br"sv};

bool starts_with_at(std::span<const std::uint8_t> content, std::size_t offset,
                    std::string_view bytes) {
  // Content shorter than the offset plus the pattern never matches, which also keeps the loop
  // below inside the span.
  if (content.size() < offset + bytes.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (content[offset + i] != static_cast<std::uint8_t>(bytes[i])) return false;
  return true;
}

bool looks_like_html(std::span<const std::uint8_t> content) {
  // A leading UTF-8 byte order mark is skipped first, then any run of space, tab, newline,
  // carriage return or form feed, before the tags are tried.
  std::size_t i = starts_with_at(content, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (i < content.size() && (content[i] == ' ' || content[i] == '\t' || content[i] == '\n' ||
                                content[i] == '\r' || content[i] == '\f'))
    ++i;
  for (std::string_view opening : kHtmlOpenings) {
    // At least one byte must follow the tag, because that byte has to be a space or ">"; "<html"
    // alone at the very end of the content does not count.
    if (content.size() <= i + opening.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < opening.size() && same; ++k)
      same = std::tolower(content[i + k]) == opening[k];
    std::uint8_t end = content[i + opening.size()];
    if (same && (end == ' ' || end == '>')) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> mime_from_signature(std::span<const std::uint8_t> content) {
  for (const Signature& s : kSignatures) {
    // The offset-8 entry holds only when the content also begins with "RIFF"; otherwise it is
    // skipped.
    if (s.offset == 8 && !starts_with_at(content, 0, "RIFF")) continue;
    if (starts_with_at(content, s.offset, s.bytes)) return s.mime;
  }
  if (looks_like_html(content)) return "text/html";
  return std::nullopt;
}

std::string_view mime_from_extension(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  // The last dot anywhere in the path counts, so "app.min.js" gives "js" and a name without a dot
  // gives an empty extension. Matching is case-sensitive, so "CSS" falls to the octet-stream
  // default.
  const std::string_view extension = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (extension == "css") return "text/css";
  if (extension == "js") return "text/javascript";
  if (extension == "html") return "text/html";
  if (extension == "ico") return "image/vnd.microsoft.icon";
  return "application/octet-stream";
}

std::string_view asset_mime_type(std::string_view requested_path,
                                 std::span<const std::uint8_t> content) {
  if (!requested_path.ends_with(".svg"))
    if (auto sniffed = mime_from_signature(content)) return *sniffed;
  return mime_from_extension(requested_path);
}

}  // namespace orvandel
