#pragma once
// The program's own encoder for its one JPEG profile (encode_jpeg.h): libjpeg's general pipeline
// is the measured floor for that profile, so colour conversion, DCT, quantisation and the
// forming of Huffman symbols run here over many samples and blocks at once, with libjpeg's exact
// integer arithmetic, and a Huffman coder built for these tables writes the same bytes libjpeg
// writes. Its vector code is compiled for every Highway target; Highway's dispatch picks one.
#include <hwy/detect_targets.h>

#include <cstdint>

#include "common/outcome.h"
#include "imaging/byte_sink.h"
#include "imaging/image.h"

namespace orvandel::imaging {

// The targets on which this encoder is faster than libjpeg-turbo's own vector code, measured
// with bench/jpeg_encode_bench.cpp: AVX-512 and AVX2. On SSE4 it is only about even with
// libjpeg's SSE2 code, and NEON and SVE are not measured yet (128-bit NEON is SSE4's width):
// there, and without vectors, libjpeg keeps the work.
inline constexpr std::int64_t kJpegOwnEncoderTargets = HWY_AVX3_DL | HWY_AVX3 | HWY_AVX2;

// The Highway target this encoder's vector code runs on here.
std::int64_t jpeg_own_encoder_target();

// Whether encode_jpeg gives its work to this encoder: that target is one of the above.
bool jpeg_own_encoder_chosen();

// The file encode_jpeg_libjpeg writes for the same image and quality, sent to the sink in the
// same 8 KiB pieces, on whichever target runs. Dimensions are checked by the caller.
Outcome<Done> encode_jpeg_own(const Image& image, int quality, ByteSink& sink);

}  // namespace orvandel::imaging
