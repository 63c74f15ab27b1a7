#include "vexil-compute/variance.h"

#include "vexil-error/panic.h"

namespace vexil::compute {

void VarianceState::merge(const VarianceState&) { panic("variance states are not built yet"); }

std::optional<double> VarianceState::finalize(uint8_t) const { panic("variance states are not built yet"); }

template <VarianceElement T>
VarianceState array_variance_state(const arrow::PrimitiveArray<T>&) {
  panic("variance states are not built yet");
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
