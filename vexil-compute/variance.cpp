// The variance state of a primitive array: blocks of at most 128 values, each with a two-pass mean and m2,
// merged into the running state in index order.
#include "vexil-compute/variance.h"

#include <array>

namespace vexil::compute {

void VarianceState::merge(const VarianceState& other) {
  if (other.weight == 0.0) return;
  weight = weight + other.weight;
  const double delta = mean - other.mean;
  mean = mean - (other.weight / weight) * delta;
  m2 = m2 + (((mean - other.mean) * other.weight) * delta + other.m2);
}

std::optional<double> VarianceState::finalize(uint8_t ddof) const {
  const double d = static_cast<double>(ddof);
  if (weight <= d) return std::nullopt;
  return m2 / (weight - d);
}

namespace {

constexpr size_t kBlock = 128;

// The state of 1 to 128 values: the mean of the in-order sum (the division by 128 is exact, so a full block
// gives the same bits as its product by 1/128), then the in-order sum of squared deviations.
VarianceState block_state(const double* x, size_t count) {
  double sum = x[0];
  for (size_t i = 1; i < count; ++i) sum = sum + x[i];
  const double mean = count == kBlock ? sum * 0.0078125 : sum / static_cast<double>(count);
  double d0 = x[0] - mean;
  double m2 = d0 * d0;
  for (size_t i = 1; i < count; ++i) {
    const double d = x[i] - mean;
    m2 = m2 + d * d;
  }
  return VarianceState{static_cast<double>(count), mean, m2};
}

}  // namespace

template <VarianceElement T>
VarianceState array_variance_state(const arrow::PrimitiveArray<T>& array) {
  const std::span<const T> values = array.values_span();
  const arrow::Bitmap* validity = array.validity();
  const bool masked = validity != nullptr && validity->unset_bits() != 0;
  VarianceState state;
  std::array<double, kBlock> block;
  size_t filled = 0;
  auto push = [&](T v) {
    if (filled == kBlock) {
      state.merge(block_state(block.data(), kBlock));
      filled = 0;
    }
    block[filled++] = static_cast<double>(v);
  };
  if (!masked) {
    for (T v : values) push(v);
  } else {
    for (size_t i = 0; i < values.size(); ++i) {
      if (validity->get_bit_unchecked(i)) push(values[i]);
    }
  }
  if (filled != 0) state.merge(block_state(block.data(), filled));
  return state;
}

#define VEXIL_VARIANCE_INSTANCE(T) template VarianceState array_variance_state<T>(const arrow::PrimitiveArray<T>&);
VEXIL_VARIANCE_INSTANCE(int8_t)
VEXIL_VARIANCE_INSTANCE(int16_t)
VEXIL_VARIANCE_INSTANCE(int32_t)
VEXIL_VARIANCE_INSTANCE(int64_t)
VEXIL_VARIANCE_INSTANCE(uint8_t)
VEXIL_VARIANCE_INSTANCE(uint16_t)
VEXIL_VARIANCE_INSTANCE(uint32_t)
VEXIL_VARIANCE_INSTANCE(uint64_t)
VEXIL_VARIANCE_INSTANCE(float)
VEXIL_VARIANCE_INSTANCE(double)
#undef VEXIL_VARIANCE_INSTANCE

}  // namespace vexil::compute
