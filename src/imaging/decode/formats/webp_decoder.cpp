// WebP through libwebp: RGB, or RGBA when the file has alpha; the first frame of an animation.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "imaging/decode/decode_errors.h"
#include "imaging/decode/decoders.h"

namespace orvandel::imaging {
namespace {

// Decodes WebP with libwebp. decode_webp reads the bitstream features first. Animated files go to
// decode_first_frame, which demuxes for the canvas size and composes the first frame as RGBA, then
// copies it out. Still images decode directly into the image buffer as RGB, or as RGBA when the
// file has alpha. The file's bytes count toward the allocation, and on the animation path so do
// the decoder's two canvases.
constexpr const char* kName = "WebP";

const char* status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "invalid bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "the data ends early";
    default:
      return "decoding failed";
  }
}

// The image is allocated first, and libwebp then writes into its pixels using the image's row
// stride.
Outcome<Image> decode_still(Bytes bytes, const WebPBitstreamFeatures& features) {
  const std::uint8_t channels = features.has_alpha ? 4 : 3;
  auto image = allocate_image(
      static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height),
      PixelFormat{SampleType::U8, channels}, kName, {.also_held = bytes.size(), .zeroed = false});
  if (!image) return image;
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return fail("the WebP library does not match its headers");
  config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(image.value().pixels.data());
  config.output.u.RGBA.stride = static_cast<int>(image.value().row_bytes());
  config.output.u.RGBA.size = image.value().pixels.size();
  const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
  // With is_external_memory set, this releases only libwebp's own state, not the image's buffer.
  WebPFreeDecBuffer(&config.output);
  if (status != VP8_STATUS_OK) return corrupt_image(kName, status_text(status));
  return image;
}

struct AnimationDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};
struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

Outcome<Image> decode_first_frame(Bytes bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) return corrupt_image(kName, "invalid animation container");
  const std::uint64_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  const std::uint64_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  // The animation decoder keeps two canvases of its own beside the image.
  if (!fits_budget(width, height, 3 * 4)) return too_large(width, height, kName);
  auto image =
      allocate_image(width, height, PixelFormat{SampleType::U8, 4}, kName,
                     {.also_held = bytes.size() + 2 * width * height * 4, .zeroed = false});
  if (!image) return image;

  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options))
    return fail("the WebP library does not match its headers");
  options.color_mode = MODE_RGBA;
  // Decoding stays on the calling thread.
  options.use_threads = 0;
  std::unique_ptr<WebPAnimDecoder, AnimationDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  // The first GetNext gives the first frame composed on the canvas. The decoder owns that buffer,
  // so it is copied before the decoder is destroyed.
  if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp)) {
    return corrupt_image(kName, "invalid animation frame");
  }
  // The canvas is width times height RGBA, the same size as the image's pixels.
  std::memcpy(image.value().pixels.data(), frame, image.value().pixels.size());
  return image;
}

}  // namespace

Outcome<Image> decode_webp(Bytes bytes) {
  WebPBitstreamFeatures features;
  // Features come from the header alone and decide between the still and the animation paths.
  const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return corrupt_image(kName, status_text(status));
  if (features.has_animation) return decode_first_frame(bytes);
  return decode_still(bytes, features);
}

}  // namespace orvandel::imaging
