/// The per-chunk float classification.
#include "vexil-compute/arity/float_class.h"

#include "vexil-compute/arity/predicate_bits.h"

namespace vexil::compute {

// Picks one float test by the requested class, then runs it over the values by index to pack one
// result bit per value. The switch sits outside the row loop, so each loop has a single fixed
// test. Nulls are not considered here.
template <FloatNative T>
arrow::BooleanArray float_classify(std::span<const T> values, FloatClass test) {
  const T* v = values.data();
  const size_t n = values.size();
  switch (test) {
    case FloatClass::Nan:
      return boolean_array_from_predicate(n, [v](size_t i) { return float_is_nan(v[i]); });
    case FloatClass::NotNan:
      return boolean_array_from_predicate(n, [v](size_t i) { return float_is_not_nan(v[i]); });
    case FloatClass::Finite:
      return boolean_array_from_predicate(n, [v](size_t i) { return float_is_finite(v[i]); });
    case FloatClass::Infinite:
      // Infinite shares the final return, which also catches a value outside the four enumerators.
      break;
  }
  return boolean_array_from_predicate(n, [v](size_t i) { return float_is_infinite(v[i]); });
}

template arrow::BooleanArray float_classify<float>(std::span<const float>, FloatClass);
template arrow::BooleanArray float_classify<double>(std::span<const double>, FloatClass);

}  // namespace vexil::compute
