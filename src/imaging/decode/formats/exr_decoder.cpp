// OpenEXR through the OpenEXR library: R, G, B (and A) or Y (and A), as 32-bit float samples.
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"

namespace orvandel::imaging {
namespace {

constexpr const char* kName = "OpenEXR";
// The library sizes its line buffers from the header before we can check it; a side this long
// already exceeds the decoding budget for any real image, so larger headers are refused early.
constexpr int kMaxSide = 1 << 17;

class MemoryStream final : public Imf::IStream {
 public:
  explicit MemoryStream(Bytes bytes) : Imf::IStream("image"), bytes_(bytes) {}

  // Not offered as memory-mapped: the library then trusts a chunk's stated size for uncompressed
  // lines and reads past the end of a short one; copying into its own line buffers is safe.
  bool isMemoryMapped() const override { return false; }

  bool read(char out[], int n) override {
    const std::uint64_t start = position_;
    advance(n);
    std::memcpy(out, bytes_.data() + start, static_cast<std::size_t>(n));
    return position_ < bytes_.size();
  }

  std::uint64_t tellg() override { return position_; }
  void seekg(std::uint64_t position) override { position_ = position; }

 private:
  void advance(int n) {
    if (n < 0 || position_ > bytes_.size() ||
        bytes_.size() - position_ < static_cast<std::uint64_t>(n)) {
      throw Iex::InputExc("the data ends early");
    }
    position_ += static_cast<std::uint64_t>(n);
  }

  Bytes bytes_;
  std::uint64_t position_ = 0;
};

// The channels to read, in the image's sample order.
std::vector<const char*> pick_channels(const Imf::ChannelList& channels) {
  const bool alpha = channels.findChannel("A") != nullptr;
  std::vector<const char*> names;
  if (channels.findChannel("R") && channels.findChannel("G") && channels.findChannel("B")) {
    names = {"R", "G", "B"};
  } else if (channels.findChannel("Y")) {
    names = {"Y"};
  }
  if (alpha) names.push_back("A");
  return names;
}

Outcome<Image> read_exr(Bytes bytes) {
  MemoryStream stream(bytes);
  Imf::InputFile file(stream);
  const Imath::Box2i window = file.header().dataWindow();
  const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
  if (width <= 0 || height <= 0) return corrupt_image(kName, "the data window is empty");

  const auto names = pick_channels(file.header().channels());
  if (names.empty()) return unsupported_feature(kName, "no R, G, B, Y or A channels");
  const auto channels = static_cast<std::uint8_t>(names.size());
  auto image =
      allocate_image(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                     PixelFormat{SampleType::F32, channels}, kName, {.also_held = bytes.size()});
  if (!image) return image;
  Image& out = image.value();

  Imf::FrameBuffer frame;
  const std::size_t pixel_bytes = out.format.bytes_per_pixel();
  for (std::size_t c = 0; c < names.size(); ++c) {
    frame.insert(names[c], Imf::Slice::Make(Imf::FLOAT, out.pixels.data() + c * sizeof(float),
                                            window, pixel_bytes, out.row_bytes()));
  }
  file.setFrameBuffer(frame);
  file.readPixels(window.min.y, window.max.y);
  return image;
}

}  // namespace

Outcome<Image> decode_openexr(Bytes bytes) {
  static std::once_flag limits;
  std::call_once(limits, [] {
    Imf::Header::setMaxImageSize(kMaxSide, kMaxSide);
    Imf::Header::setMaxTileSize(kMaxSide, kMaxSide);
  });
  try {
    return read_exr(bytes);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to decode the OpenEXR image");
  } catch (const std::exception& e) {
    return corrupt_image(kName, e.what());
  }
}

}  // namespace orvandel::imaging
