// Paeth's predictor on bytes, for each vector target: shared by the decoder's row groups and the
// encoder's choice of filter (included once per target by the files that use it).
#if defined(ORVANDEL_IMAGING_DECODE_PNG_PAETH_PREDICTOR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ORVANDEL_IMAGING_DECODE_PNG_PAETH_PREDICTOR_INL_H_
#undef ORVANDEL_IMAGING_DECODE_PNG_PAETH_PREDICTOR_INL_H_
#else
#define ORVANDEL_IMAGING_DECODE_PNG_PAETH_PREDICTOR_INL_H_
#endif

#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace orvandel::imaging {
namespace HWY_NAMESPACE {

// The neighbour among a (left), b (above) and c (upper left) nearest to a + b - c, preferring a,
// then b, without widening the bytes: |a + b - 2c| is |b - c| + |a - c| where b - c and a - c have
// the same sign, and the difference of the two otherwise. A sum past 255 saturates there, which
// changes none of the comparisons that pick the neighbour.
// Highway 1.0.3 gives this predictor wrong bytes on SVE_256, where the same code at the same
// vector length on SVE and SVE2 is right: that target predicts byte by byte.
inline constexpr bool kPaethVectorsHold = HWY_TARGET != HWY_SVE_256;

template <class V>
HWY_INLINE V paeth_predict_bytes(V a, V b, V c) {
  namespace hn = hwy::HWY_NAMESPACE;
  const V zero = hn::Zero(hn::DFromV<V>());
  const V b_over_c = hn::SaturatedSub(b, c), c_over_b = hn::SaturatedSub(c, b);
  const V a_over_c = hn::SaturatedSub(a, c), c_over_a = hn::SaturatedSub(c, a);
  const V pa = hn::Or(b_over_c, c_over_b), pb = hn::Or(a_over_c, c_over_a);
  const auto opposite_signs = hn::Xor(hn::Eq(c_over_b, zero), hn::Eq(c_over_a, zero));
  const V pc =
      hn::IfThenElse(opposite_signs, hn::Or(hn::SaturatedSub(pa, pb), hn::SaturatedSub(pb, pa)),
                     hn::SaturatedAdd(pa, pb));
  const V smallest = hn::Min(hn::Min(pa, pb), pc);
  return hn::IfThenElse(hn::Eq(pa, smallest), a, hn::IfThenElse(hn::Eq(pb, smallest), b, c));
}

}  // namespace HWY_NAMESPACE
}  // namespace orvandel::imaging
HWY_AFTER_NAMESPACE();

#endif
