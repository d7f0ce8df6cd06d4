#pragma once
// libjpeg's last two decoding steps done here: its raw component rows, as jpeg_read_raw_data gives
// them, to interleaved RGB rows with the very bytes its scanline path gives (smooth "fancy"
// upsampling, then its integer YCbCr to RGB). Owning the step lets it work straight into the
// caller's rows, with one pass where libjpeg makes two.
#include <cstddef>
#include <cstdint>

namespace orvandel::imaging {

// The source rows of one output row. For 4:4:4 and 4:2:2 only y, cb and cr are read; for 4:2:0,
// cb and cr are the chroma rows nearest the output row and cb_far and cr_far the next nearest
// (the one above for the upper of the two output rows a chroma row covers, the one below for the
// lower; the nearest row again at the image's top and bottom edge).
struct YccRows {
  const std::uint8_t* y;
  const std::uint8_t* cb;
  const std::uint8_t* cr;
  const std::uint8_t* cb_far;
  const std::uint8_t* cr_far;
};

// `width` RGB pixels into rgb. The luma row is read up to width samples, a subsampled chroma row
// up to (width + 1) / 2; a subsampling kernel needs width > 4, since libjpeg replicates instead
// of smoothing chroma rows of two samples or fewer.
using YccRowKernel = void (*)(const YccRows& rows, std::size_t width, std::uint8_t* rgb);

// One kernel for each sampling of chroma (luma's factors, both chroma components 1x1).
struct JpegColorKernels {
  YccRowKernel h1v1;  // 4:4:4
  YccRowKernel h2v1;  // 4:2:2
  YccRowKernel h2v2;  // 4:2:0
};

// The smallest width the subsampling kernels take.
inline constexpr std::size_t kMinSubsampledWidth = 5;

// The kernels in use run as vector code on the best target Highway's dispatch finds
// (jpeg_color_vector.cpp); the portable ones are their reference.
const JpegColorKernels& portable_jpeg_color_kernels();
const JpegColorKernels& best_jpeg_color_kernels();

// The Highway target the kernels in use run on, and whether they are faster there than libjpeg's
// upsampling and conversion after libjpeg's own scan decoding (which otherwise keeps the step
// for the files the own scan decoder does not take).
std::int64_t jpeg_color_target();
bool own_color_step_pays();

}  // namespace orvandel::imaging
