// Build-time tool: turns the web UI's build output into the compiled-in asset table.
//   pack_assets <dist folder> <output .cpp>
// Each file becomes one Brotli stream with a 22-bit window; the five scripts get their
// 'sha256-…' hash sources. The output must have exactly the ten files the program expects, so a
// web build that changes shape (an extra chunk, a missing icon) fails here rather than at run time.
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Buffer = std::vector<std::uint8_t>;

constexpr int kWindowBits = 22;

[[noreturn]] void die(const std::string& text) {
  std::cerr << "pack_assets: " << text << "\n";
  std::exit(1);
}

Buffer read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return Buffer(std::istreambuf_iterator<char>(in), {});
}

Buffer compress(const Buffer& input) {
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, BROTLI_MAX_QUALITY);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, kWindowBits);
  Buffer out(BrotliEncoderMaxCompressedSize(input.size()) + 1024);
  std::size_t in_left = input.size();
  const std::uint8_t* in_next = input.data();
  std::size_t out_left = out.size();
  std::uint8_t* out_next = out.data();
  bool ok = BrotliEncoderCompressStream(encoder, BROTLI_OPERATION_FINISH, &in_left, &in_next,
                                        &out_left, &out_next, nullptr) &&
            BrotliEncoderIsFinished(encoder);
  BrotliEncoderDestroyInstance(encoder);
  if (!ok) die("brotli compression failed");
  out.resize(out.size() - out_left);
  return out;
}

// The window size a stream declares in its first bits (RFC 7932, section 9.2).
int declared_window_bits(const Buffer& stream) {
  if (stream.empty()) return 0;
  unsigned bits = stream[0] | (stream.size() > 1 ? stream[1] << 8 : 0);
  if ((bits & 1) == 0) return 16;
  unsigned n = (bits >> 1) & 7;
  if (n != 0) return 17 + static_cast<int>(n);
  unsigned m = (bits >> 4) & 7;
  return m == 0 ? 17 : 8 + static_cast<int>(m);
}

void check_stream(const Buffer& original, const Buffer& stream, const std::string& key) {
  if (declared_window_bits(stream) != kWindowBits) die(key + ": stream does not declare 22 bits");
  Buffer back(original.size());
  std::size_t size = back.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, back.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != original.size() || back != original)
    die(key + ": stream does not decode to the file");
}

std::string sha256_source(const Buffer& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr))
    die("sha256 failed");
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int written = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  std::string source =
      "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(written)) +
      "'";
  if (source.size() != 53) die("hash source has an unexpected length");
  return source;
}

// The role of each file of the table, in the order the script hashes are listed.
struct Role {
  const char* name;
  std::string folder;  // "/" for exact keys
  std::string prefix;  // exact key, or the name prefix of a hashed file
  std::string suffix;
  bool script;
};

const std::vector<Role>& roles() {
  static const std::vector<Role> all = {
      {"main module", "/assets/", "index-", ".js", true},
      {"dialog bindings", "/assets/", "dialog-", ".js", true},
      {"file-system bindings", "/assets/", "fs-", ".js", true},
      {"web view bindings", "/assets/", "webview-", ".js", true},
      {"path bindings", "/assets/", "path-", ".js", true},
      {"stylesheet", "/assets/", "index-", ".css", false},
      {"page", "/", "/index.html", "", false},
      {"favicon", "/", "/favicon.ico", "", false},
      {"16 px icon", "/", "/icons/icon-16.png", "", false},
      {"32 px icon", "/", "/icons/icon-32.png", "", false},
  };
  return all;
}

bool fills(const Role& role, const std::string& key) {
  if (role.folder == "/") return key == role.prefix;
  if (!key.starts_with(role.folder)) return false;
  std::string name = key.substr(role.folder.size());
  return name.find('/') == std::string::npos && name.starts_with(role.prefix) &&
         name.ends_with(role.suffix) && name.size() > role.prefix.size() + role.suffix.size();
}

std::vector<std::string> list_keys(const fs::path& dist) {
  std::vector<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    std::string key(1, '/');
    key += fs::relative(entry.path(), dist).generic_string();
    keys.push_back(std::move(key));
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Matches every key to exactly one role; returns the keys in role order.
std::vector<std::string> match_roles(const std::vector<std::string>& keys) {
  std::vector<std::string> ordered;
  std::ostringstream problems;
  for (const Role& role : roles()) {
    std::vector<std::string> found;
    for (const auto& key : keys)
      if (fills(role, key)) found.push_back(key);
    if (found.size() != 1)
      problems << "  " << role.name << ": " << found.size() << " files match\n";
    else
      ordered.push_back(found.front());
  }
  for (const auto& key : keys)
    if (std::find(ordered.begin(), ordered.end(), key) == ordered.end())
      problems << "  unexpected file " << key << "\n";
  if (!problems.str().empty())
    die("the web build's output does not have the shape of the asset table:\n" + problems.str());
  return ordered;
}

std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void write_array(std::ostream& out, const std::string& name, const Buffer& bytes) {
  out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  out << "\n};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: pack_assets <dist folder> <output .cpp>");
  const fs::path dist = argv[1];
  const std::vector<std::string> keys = match_roles(list_keys(dist));

  std::ostringstream arrays;
  std::ostringstream entries;
  std::ostringstream hashes;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Buffer content = read_file(dist / keys[i].substr(1));
    const Buffer stream = compress(content);
    check_stream(content, stream, keys[i]);
    const std::string name = "kFile" + std::to_string(i);
    write_array(arrays, name, stream);
    entries << "  table.files.emplace(\"" << escape(keys[i]) << "\", AssetBytes(" << name
            << "));\n";
    if (roles()[i].script)
      hashes << "  table.script_hashes.push_back({CspSourceKind::Script, \""
             << sha256_source(content) << "\"});\n";
  }

  std::ostringstream source;
  source << "// Generated by tools/pack_assets from the web UI's build output. Do not edit.\n"
         << "#include \"shell/assets/assets.h\"\n\nnamespace orvandel {\nnamespace {\n\n"
         << arrays.str() << "\n}  // namespace\n\nEmbeddedAssets embedded_assets() {\n"
         << "  EmbeddedAssets table;\n"
         << entries.str() << hashes.str() << "  return table;\n}\n\n}  // namespace orvandel\n";

  const fs::path output = argv[2];
  const fs::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out << source.str();
    if (!out) die("cannot write " + partial.string());
  }
  fs::rename(partial, output);
  return 0;
}
