#include "vexil-compute/float_sum.h"

#include "vexil-error/panic.h"

namespace vexil::compute {

template <class Acc, class T>
  requires FloatSumPair<Acc, T>
Acc float_sum_masked(const arrow::PrimitiveArray<T>&) {
  panic("float summation is not built yet");
}

#define VEXIL_FLOAT_SUM_INSTANCE(ACC, T) template ACC float_sum_masked<ACC, T>(const arrow::PrimitiveArray<T>&);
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
