/// Powers and roots of typed columns on the broadcasting driver and the chunk fold.
#include "vexil-core/chunked_array/ops/power.h"

#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil {

template <PowBaseTag T>
Result<ChunkedColumn<T>> chunked_pow(const ChunkedColumn<T>& base,
                                     const ChunkedColumn<PowExponentTag<T>>& exponent) {
  using B = typename T::Native;
  using E = typename PowExponentTag<T>::Native;
  using BA = arrow::PrimitiveArray<B>;
  using EA = arrow::PrimitiveArray<E>;
  // The result takes the base's name and type; the exponent's type follows from the base through
  // `PowExponentTag`. The three kernels cover paired rows, a single exponent and a single base.
  return elementwise_broadcast_apply<T>(
      base, exponent, base.name_str(), T::dtype(),
      [](const BA& b, const EA& e) { return compute::pow_chunk_zip(b, e); },
      [](const BA& b, E e) { return compute::pow_chunk_scalar_exponent(b, e); },
      [](B b, const EA& e) { return compute::pow_chunk_scalar_base(b, e); });
}

template <PowBaseTag T>
ChunkedColumn<T> chunked_pow_by_scalar(const ChunkedColumn<T>& base,
                                       typename PowExponentTag<T>::Native exponent) {
  using BA = arrow::PrimitiveArray<typename T::Native>;
  // One exponent serves every chunk, so no broadcasting and no length check are needed, and the
  // function returns a column rather than a `Result`.
  return apply_chunkwise<T>(
      base, [exponent](const BA& b) { return compute::pow_values_by_scalar(b, exponent); });
}

template <FloatTag T>
ChunkedColumn<T> chunked_sqrt(const ChunkedColumn<T>& column) {
  using A = arrow::PrimitiveArray<typename T::Native>;
  return apply_chunkwise<T>(column, [](const A& a) { return compute::sqrt_values(a); });
}

template <FloatTag T>
ChunkedColumn<T> chunked_cbrt(const ChunkedColumn<T>& column) {
  using A = arrow::PrimitiveArray<typename T::Native>;
  return apply_chunkwise<T>(column, [](const A& a) { return compute::cbrt_values(a); });
}

// These templates are defined in a source file, so other translation units can link only against
// the instantiations made here. Another float tag for the roots needs its own lines.
VEXIL_FOR_EACH_POW_TAG(VEXIL_POW_COLUMN_DECLARE, )
template ChunkedColumn<Float32Type> chunked_sqrt<Float32Type>(const ChunkedColumn<Float32Type>&);
template ChunkedColumn<Float64Type> chunked_sqrt<Float64Type>(const ChunkedColumn<Float64Type>&);
template ChunkedColumn<Float32Type> chunked_cbrt<Float32Type>(const ChunkedColumn<Float32Type>&);
template ChunkedColumn<Float64Type> chunked_cbrt<Float64Type>(const ChunkedColumn<Float64Type>&);

namespace {

template <class F32, class F64>
Result<Series> root_of(const Series& s, F32&& f32, F64&& f64) {
  // Tested first so that Float32 input keeps its precision and type instead of being widened.
  if (s.dtype().is(DTag::Float32))
    return wrap_column_as_series(f32(downcast_series<Float32Type>(s)));
  // All other types go through Float64, so an Int32 value 9 becomes 9.0 and its square root 3.0.
  // If the cast itself fails, its error is returned before any root is taken.
  VEXIL_ASSIGN_OR_RETURN(Series wide, series_cast(s, DataType::float64(), CastMode::NonStrict));
  // `wide` is a named local so that the downcast column has a live series behind it while the root
  // is computed.
  return wrap_column_as_series(f64(downcast_series<Float64Type>(wide)));
}

}  // namespace

Result<Series> series_sqrt(const Series& s) {
  // The lambdas fix the column type for each branch, since a function template such as
  // `chunked_sqrt` cannot be passed as one argument for both.
  return root_of(
      s, [](const Float32Column& c) { return chunked_sqrt(c); },
      [](const Float64Column& c) { return chunked_sqrt(c); });
}

Result<Series> series_cbrt(const Series& s) {
  return root_of(
      s, [](const Float32Column& c) { return chunked_cbrt(c); },
      [](const Float64Column& c) { return chunked_cbrt(c); });
}

}  // namespace vexil
