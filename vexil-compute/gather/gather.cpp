/// Gather dispatch by physical kind, and the bounds checks of index chunks.
#include "vexil-compute/gather/gather.h"

#include <algorithm>
#include <memory>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-compute/gather/binary.h"
#include "vexil-compute/gather/boolean.h"
#include "vexil-compute/gather/list.h"
#include "vexil-compute/gather/primitive.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

// Both bounds checks report this text, each under its own error kind, so a caller can tell them
// apart by kind but not by message.
constexpr std::string_view kOutOfBounds = "gather indices are out of bounds";

// Being [[noreturn]], it lets the default case of the dispatch end without returning an array.
[[noreturn]] void take_not_supported(arrow::PhysicalKind kind) {
  panic("not implemented: Take not supported for data type " + arrow::physical_kind_debug(kind));
}

// Returns the largest value of a non-empty span; v[0] is read without a check, so callers must
// rule out an empty one first.
uint32_t max_index(std::span<const uint32_t> v) {
  // Two accumulators of independent lanes let the compiler vectorise the fold.
  uint32_t a = v[0], b = v[0];
  // Element 0 already seeds both accumulators, so the pairs start at element 1. With 6 elements
  // the loop folds (1, 2) and (3, 4), and element 5 is left for the tail.
  size_t i = 1;
  for (; i + 1 < v.size(); i += 2) {
    a = std::max(a, v[i]);
    b = std::max(b, v[i + 1]);
  }
  // At most one element is left here, because the paired loop stops only when fewer than two
  // remain.
  for (; i < v.size(); ++i) a = std::max(a, v[i]);
  return std::max(a, b);
}

}  // namespace

// Picks the gather by the source's physical kind and casts the source to the matching array class.
// Structs come back here once per child through gather_struct, so an unsupported kind can also
// stop the gather from inside a nested column.
arrow::ArrayRef gather_by_index(const arrow::Array& source, const arrow::PrimitiveArray<uint32_t>& indices) {
  // This test comes before the dispatch, so an empty gather succeeds even for kinds that the
  // switch rejects.
  if (indices.len() == 0) return arrow::new_empty_array(source.dtype());
  const arrow::PhysicalKind kind = source.dtype().to_physical_type();
  switch (kind.type) {
    case arrow::PhysicalType::Null: return std::make_unique<arrow::NullArray>(
        arrow::NullArray::new_unchecked(source.dtype(), indices.len()));
    case arrow::PhysicalType::Boolean:
      return std::make_unique<arrow::BooleanArray>(
          gather_boolean(arrow::array_cast<arrow::BooleanArray>(source), indices));
    case arrow::PhysicalType::Primitive: {
      // The lambda is instantiated for the native type T behind the primitive kind. A kind that
      // visit_primitive cannot serve comes back as an error, which becomes a panic below because
      // this function has no error return.
      auto r = arrow::visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<arrow::ArrayRef> {
        return arrow::ArrayRef(std::make_unique<arrow::PrimitiveArray<T>>(
            gather_primitive(arrow::array_cast<arrow::PrimitiveArray<T>>(source), indices)));
      });
      if (!r) panic(std::string(r.error().message()));
      return std::move(*r);
    }
    case arrow::PhysicalType::LargeBinary:
      return std::make_unique<arrow::BinaryArray<int64_t>>(
          offset_binary_gather(arrow::array_cast<arrow::BinaryArray<int64_t>>(source), indices));
    case arrow::PhysicalType::BinaryView:
      return std::make_unique<arrow::BinaryViewArray>(
          view_gather(arrow::array_cast<arrow::BinaryViewArray>(source), indices));
    case arrow::PhysicalType::Utf8View: {
      // Gathered as bytes and relabelled: every value is a whole value of the source, so still text.
      const auto& text = arrow::array_cast<arrow::Utf8ViewArray>(source);
      // The result's views, buffers and validity are handed on to the text array below, so the
      // bytes are not gathered a second time.
      arrow::BinaryViewArray out = view_gather(arrow::utf8_view_to_binary_view(text), indices);
      return std::make_unique<arrow::Utf8ViewArray>(arrow::Utf8ViewArray::new_unchecked(
          arrow::Utf8ViewArray::kind_dtype(), out.views(), out.data_buffers(), out.optional_validity(),
          arrow::kUnknownTotalBytes, out.total_buffer_bytes()));
    }
    case arrow::PhysicalType::LargeList:
      return std::make_unique<arrow::LargeListArray>(
          gather_sublists(arrow::array_cast<arrow::LargeListArray>(source), indices));
    case arrow::PhysicalType::FixedSizeList:
      return std::make_unique<arrow::FixedSizeListArray>(
          fixed_size_list_gather(arrow::array_cast<arrow::FixedSizeListArray>(source), indices));
    case arrow::PhysicalType::Struct:
      return std::make_unique<arrow::StructArray>(gather_struct(arrow::array_cast<arrow::StructArray>(source), indices));
    default: take_not_supported(kind);
  }
}

Status check_gather_bounds_nullable(const arrow::PrimitiveArray<uint32_t>& indices, uint32_t length) {
  const arrow::Bitmap* v = indices.validity();
  // The word-wise test needs a bitmap to read. check_gather_bounds satisfies this by coming here
  // only when the chunk has nulls.
  VEXIL_ASSERT(v != nullptr, "assertion failed: indices.validity().is_some()");
  const arrow::BitmaskView mask = v->view();
  const uint32_t* idx = indices.values().data();
  const size_t n = indices.len();
  for (size_t b = 0; b < n; b += 32) {
    const size_t m = std::min<size_t>(32, n - b);
    uint32_t in_bounds = 0;
    // Bit j is set when index b + j is below length. With length 5 and indices {2, 9, 4},
    // in_bounds becomes 0b101.
    for (size_t j = 0; j < m; ++j) in_bounds |= uint32_t{idx[b + j] < length} << j;
    // Fails if a valid slot has its in-bounds bit clear: for in_bounds 0b101, mask 0b101 passes
    // and mask 0b111 fails on slot 1. In a last block shorter than 32 the upper bits of in_bounds
    // stay 0, so the test relies on get_u32 giving zeros past the end.
    if ((mask.get_u32(b) & ~in_bounds) != 0) return EngineError::compute("{}", kOutOfBounds);
  }
  return {};
}

Status check_gather_bounds(std::span<const arrow::ArrayRef> index_chunks, uint32_t length) {
  for (const arrow::ArrayRef& chunk : index_chunks) {
    const auto& a = arrow::array_cast<arrow::PrimitiveArray<uint32_t>>(*chunk);
    bool ok;
    if (a.null_count() > 0) {
      // Only success or failure is kept; the ComputeError is dropped and replaced below, so both
      // branches report OutOfBounds.
      ok = check_gather_bounds_nullable(a, length).has_value();
    } else {
      // Without nulls each index counts, so comparing the maximum is enough. The length test must
      // come first, since max_index reads element 0.
      ok = a.len() == 0 || max_index(a.values_span()) < length;
    }
    if (!ok) return EngineError::out_of_bounds("{}", kOutOfBounds);
  }
  return {};
}

}  // namespace vexil::compute
