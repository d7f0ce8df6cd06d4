#pragma once
// The program's own encoder for its one JPEG profile (encode_jpeg.h): libjpeg's general pipeline
// is the measured floor for that profile, so colour conversion, DCT and quantisation run here
// over many blocks at once, with libjpeg's exact integer arithmetic, and a Huffman coder built
// for these tables writes the same bytes libjpeg writes.
#include "common/outcome.h"
#include "imaging/byte_sink.h"
#include "imaging/image.h"

namespace orvandel::imaging {

// True where the processor runs this encoder (AVX-512 F, BW, VL, DQ, CD and VBMI2, BMI1 and
// BMI2).
bool jpeg_avx512_usable();

// The file encode_jpeg_libjpeg writes for the same image and quality, sent to the sink in the
// same 8 KiB pieces. Dimensions are checked by the caller; call only where usable.
Outcome<Done> encode_jpeg_avx512(const Image& image, int quality, ByteSink& sink);

}  // namespace orvandel::imaging
