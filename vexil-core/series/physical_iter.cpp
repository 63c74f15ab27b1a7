/// The choice of the physical iteration form, made once per Series.
#include "vexil-core/series/physical_iter.h"

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/chunked_array/any_value_access.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// The element type is erased here and restored by the cast in `read`, so `T` must match the `Form`
// stored beside it.
template <class T>
const void* primitive_values(const arrow::Array& chunk) {
  return static_cast<const arrow::PrimitiveArray<T>&>(chunk).values().data();
}

}  // namespace

PhysicalValueIter::PhysicalValueIter(const Series& series) {
  const DataType& dtype = series.dtype();
  // The forms yield plain physical values, so a logical type would lose its meaning on the way
  // out.
  VEXIL_ASSERT(datatype_eq(dtype, physical_dtype(dtype)), "physical iteration of a Series of a logical type");
  VEXIL_ASSERT(series.n_chunks() == 1, "physical iteration of a Series without exactly one chunk");
  const arrow::Array& chunk = *series.chunks()[0];
  // Chunk and type are kept as plain pointers into the Series, with no share in their ownership.
  chunk_ = &chunk;
  dtype_ = &dtype;
  end_ = chunk.len();
  const arrow::Bitmap* validity = chunk.validity();
  // A bitmap without unset bits is ignored, which lets `read` skip the per-row test.
  if (validity != nullptr && validity->unset_bits() > 0) validity_ = validity;
  switch (dtype.tag()) {
    case DTag::Int8:
      form_ = Form::Int8, values_ = primitive_values<int8_t>(chunk);
      break;
    case DTag::Int16:
      form_ = Form::Int16, values_ = primitive_values<int16_t>(chunk);
      break;
    case DTag::Int32:
      form_ = Form::Int32, values_ = primitive_values<int32_t>(chunk);
      break;
    case DTag::Int64:
      form_ = Form::Int64, values_ = primitive_values<int64_t>(chunk);
      break;
    case DTag::UInt32:
      form_ = Form::UInt32, values_ = primitive_values<uint32_t>(chunk);
      break;
    case DTag::UInt64:
      form_ = Form::UInt64, values_ = primitive_values<uint64_t>(chunk);
      break;
    case DTag::Float32:
      form_ = Form::Float32, values_ = primitive_values<float>(chunk);
      break;
    case DTag::Float64:
      form_ = Form::Float64, values_ = primitive_values<double>(chunk);
      break;
    // These types have no form, and the panic comes at construction, before a row is read.
    case DTag::UInt8:
    case DTag::UInt16:
    case DTag::Int128:
      panic(fmt::format("not implemented for dtype {}", dtype.debug()));
    case DTag::Boolean:
      // Boolean values are packed as bits, so a bitmap pointer is kept in place of a typed value
      // pointer.
      form_ = Form::Boolean, bits_ = &static_cast<const arrow::BooleanArray&>(chunk).values();
      break;
    case DTag::String:
      form_ = Form::String, strings_ = &static_cast<const arrow::Utf8ViewArray&>(chunk);
      break;
    default:
      // The general reader reads nulls itself.
      form_ = Form::General, validity_ = nullptr;
      break;
  }
}

// `next` can report just a value or the end, so a failed read becomes a panic. This path uses the
// stored type to interpret the chunk, which the direct forms do not need.
AnyValue PhysicalValueIter::read_general(size_t i) const {
  Result<AnyValue> v = array_value_to_any_value(*chunk_, i, *dtype_);
  if (!v) panic(fmt::format("physical iteration failed: {}", v.error().display()));
  return std::move(*v);
}

}  // namespace vexil
