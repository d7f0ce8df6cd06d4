/*
 * Refuses any width or height outside 1 to 65535 before a pixel is read, then passes the image to
 * whichever of two encoders jpeg_own_encoder_chosen() picks.
 */
#include "imaging/encode/encode_jpeg.h"

#include <string>

#include "imaging/encode/jpeg/jpeg_encoder_libjpeg.h"
#include "imaging/encode/jpeg/jpeg_encoder_own.h"

namespace orvandel::imaging {
namespace {

constexpr std::uint32_t kMaxJpegSide = 65535;

}  // namespace

Outcome<Done> jpeg_dimensions_accepted(std::uint32_t width, std::uint32_t height) {
  if (width < 1 || width > kMaxJpegSide || height < 1 || height > kMaxJpegSide) {
    return fail("Parameter error: a JPEG image must be 1 to 65535 pixels wide and high, not " +
                std::to_string(width) + " x " + std::to_string(height));
  }
  return Done{};
}

Outcome<Done> encode_jpeg(const Image& image, int quality, ByteSink& sink) {
  // Checked before either encoder runs, so a refused size writes nothing to the sink: 70000 x 10
  // fails with "not 70000 x 10".
  if (auto accepted = jpeg_dimensions_accepted(image.width, image.height); !accepted) {
    return accepted;
  }
  if (jpeg_own_encoder_chosen()) return encode_jpeg_own(image, quality, sink);
  return encode_jpeg_libjpeg(image, quality, sink);
}

}  // namespace orvandel::imaging
