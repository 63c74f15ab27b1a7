// Float summation in a fixed order: a leading run summed in order, then a tree of 128-value blocks whose sixteen
// lanes are folded with a fixed grouping. Nulls add positive zero, so a chunk with and without a validity give the
// same bits.
#include "vexil-compute/float_sum.h"

#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

// Sums a chunk in two parts: the first n % 128 values one by one, and the rest as a recursive tree
// whose leaves are 128-value blocks. The entry point counts nulls to choose the masked or unmasked
// tree. Both trees split at the same places and fold their lanes the same way, so their results
// agree bit for bit when no value is null. Floating-point addition is not associative, so the
// block size, lane count and grouping are part of the result and not just tuning.
constexpr size_t kBlock = 128;
constexpr size_t kLanes = 16;

// Adds lanes eight apart, then four apart, then joins the even lanes before the odd ones:
// ((0+8)+(4+12)) + ((2+10)+(6+14)), plus the same shape for the odd lanes. Regrouping can change
// the last bits of the sum.
template <class Acc>
Acc fold_lanes(const Acc* a) {
  Acc b[8];
  for (size_t j = 0; j < 8; ++j) b[j] = a[j] + a[j + 8];
  Acc c[4];
  for (size_t j = 0; j < 4; ++j) c[j] = b[j] + b[j + 4];
  return (c[0] + c[2]) + (c[1] + c[3]);
}

template <class Acc, class T>
Acc block_step(const T* v) {
  // Lanes start at +0.0 and so cannot become -0.0 under default rounding. Adding +0.0 for a null
  // therefore leaves a lane's bits unchanged.
  Acc a[kLanes] = {};
  for (size_t r = 0; r < kBlock / kLanes; ++r) {
    for (size_t j = 0; j < kLanes; ++j) a[j] = a[j] + static_cast<Acc>(v[r * kLanes + j]);
  }
  return fold_lanes(a);
}

// Bits [pos, pos + 64) of the view as a word; bits at or past the view's length are 0.
uint64_t mask_word(const arrow::BitmaskView& mask, uint64_t pos) {
  return uint64_t{mask.get_u32(pos)} | (uint64_t{mask.get_u32(pos + 32)} << 32);
}

template <class Acc, class T>
Acc block_step_masked(const T* v, const arrow::BitmaskView& mask) {
  const uint64_t words[2] = {mask_word(mask, 0), mask_word(mask, 64)};
  Acc a[kLanes] = {};
  for (size_t r = 0; r < kBlock / kLanes; ++r) {
    // Each word covers four rows of sixteen bits. Row 5 takes words[1] >> 16, so bit j there
    // belongs to value 80 + j.
    const uint64_t lane_bits = words[r / 4] >> ((r % 4) * kLanes);
    for (size_t j = 0; j < kLanes; ++j) {
      // The choice is made before the addition, so a NaN or infinity stored under a null cannot
      // reach the sum.
      Acc x = ((lane_bits >> j) & 1) != 0 ? static_cast<Acc>(v[r * kLanes + j]) : Acc(0);
      a[j] = a[j] + x;
    }
  }
  return fold_lanes(a);
}

}  // namespace

template <class Acc, class T>
  requires FloatSumPair<Acc, T>
Acc float_sum_blocks(const T* values, size_t m) {
  if (m == kBlock) return block_step<Acc>(values);
  // Halves m and rounds down to a whole block: 384 splits into 128 and 256, then 256 into 128 and
  // 128. An m that is zero or no multiple of 128 would never reach the base case.
  const size_t h = (m / 2) & ~(kBlock - 1);
  return float_sum_blocks<Acc>(values, h) + float_sum_blocks<Acc>(values + h, m - h);
}

template <class Acc, class T>
  requires FloatSumPair<Acc, T>
Acc float_sum_blocks_masked(const T* values, size_t m, arrow::BitmaskView mask) {
  if (m == kBlock) return block_step_masked<Acc>(values, mask);
  // Must stay the same split as in float_sum_blocks, or a masked chunk would add its blocks in
  // another order.
  const size_t h = (m / 2) & ~(kBlock - 1);
  // A half's view keeps the bytes; past the mask's length every bit counts as unset.
  const uint64_t first_len = std::min<uint64_t>(h, mask.len());
  const uint64_t second_len = mask.len() > h ? mask.len() - h : 0;
  arrow::BitmaskView first(mask.bytes(), mask.offset(), first_len);
  arrow::BitmaskView second(mask.bytes(), mask.offset() + h, second_len);
  return float_sum_blocks_masked<Acc>(values, h, first) + float_sum_blocks_masked<Acc>(values + h, m - h, second);
}

template <class Acc, class T>
  requires FloatSumPair<Acc, T>
Acc float_sum_masked(const arrow::PrimitiveArray<T>& array) {
  const std::span<const T> values = array.values_span();
  const size_t n = values.size();
  // The remainder is taken from the front: 300 values give u = 44 and a block region of 256
  // starting at values[44].
  const size_t u = n % kBlock;
  const arrow::Bitmap* validity = array.validity();
  const bool masked = validity != nullptr && validity->unset_bits() != 0;
  Acc blocks = Acc(0);
  // -0.0 is the neutral start for addition, since it keeps the sign of a first -0.0. An empty
  // chunk still returns +0.0, from 0.0 + -0.0.
  Acc lead = Acc(-0.0);
  if (!masked) {
    if (n >= kBlock) blocks = float_sum_blocks<Acc>(values.data() + u, n - u);
    for (size_t i = 0; i < u; ++i) lead = lead + static_cast<Acc>(values[i]);
    return blocks + lead;
  }
  const arrow::BitmaskView mask = validity->view();
  VEXIL_ASSERT(mask.len() == n, "assertion failed: f.len() == mask.len()");
  if (n >= kBlock) {
    // The view moves forward by u along with the values pointer, so bit 0 of the tail describes
    // values[u].
    arrow::BitmaskView tail(mask.bytes(), mask.offset() + u, n - u);
    blocks = float_sum_blocks_masked<Acc>(values.data() + u, n - u, tail);
  }
  for (size_t i = 0; i < u; ++i) lead = lead + (mask.get(i) ? static_cast<Acc>(values[i]) : Acc(0));
  return blocks + lead;
}

// The templates are defined only in this source file, so callers elsewhere can link only to the
// pairs listed below. A type added to FloatSumPair needs a line here too.
#define VEXIL_FLOAT_SUM_INSTANCE(ACC, T)                                                  \
  template ACC float_sum_masked<ACC, T>(const arrow::PrimitiveArray<T>&);                  \
  template ACC float_sum_blocks<ACC, T>(const T*, size_t);                                 \
  template ACC float_sum_blocks_masked<ACC, T>(const T*, size_t, arrow::BitmaskView);
VEXIL_FLOAT_SUM_INSTANCE(float, float)
VEXIL_FLOAT_SUM_INSTANCE(double, float)
VEXIL_FLOAT_SUM_INSTANCE(double, double)
VEXIL_FLOAT_SUM_INSTANCE(double, int8_t)
VEXIL_FLOAT_SUM_INSTANCE(double, int16_t)
VEXIL_FLOAT_SUM_INSTANCE(double, int32_t)
VEXIL_FLOAT_SUM_INSTANCE(double, int64_t)
VEXIL_FLOAT_SUM_INSTANCE(double, uint8_t)
VEXIL_FLOAT_SUM_INSTANCE(double, uint16_t)
VEXIL_FLOAT_SUM_INSTANCE(double, uint32_t)
VEXIL_FLOAT_SUM_INSTANCE(double, uint64_t)
#undef VEXIL_FLOAT_SUM_INSTANCE

}  // namespace vexil::compute
