/// Gathers of chunk lists by index columns and position slices, dispatched by array kind to the kernels.
#include "vexil-core/chunked_array/ops/gather/take.h"

#include <limits>
#include <optional>
#include <vector>

#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/ffi/borrowed.h"
#include "vexil-compute/gather/chunk_starts.h"
#include "vexil-compute/gather/chunked.h"
#include "vexil-compute/gather/gather.h"
#include "vexil-compute/gather/index_vectors.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

using IndexArray = arrow::PrimitiveArray<uint32_t>;

// Rows keep their order across the joined chunks, so positions over the column stay valid for the
// result. A failed concatenation panics.
arrow::ArrayRef join_arrays(const ChunkVec& chunks) {
  std::vector<const arrow::Array*> parts;
  parts.reserve(chunks.size());
  for (const auto& c : chunks) parts.push_back(c.get());
  auto joined = arrow::concatenate_arrays(parts);
  if (!joined) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", joined.error().debug()));
  return std::move(*joined);
}

// The gather targets: the column's own chunks, or its one joined chunk when it has more than the lookup serves.
struct Targets {
  // Points to the caller's vector or to the member `joined`, so a `Targets` has to stay where it
  // was constructed, and the caller's chunks must outlive it.
  const ChunkVec* chunks;
  ChunkVec joined;

  explicit Targets(const ChunkVec& c) : chunks(&c) {
    // With the limit of eight, a column of 8 chunks is used as it is and one of 9 is joined first.
    if (c.size() > compute::kBinarySearchLimit) {
      joined.push_back(join_arrays(c));
      chunks = &joined;
    }
  }
  template <class A>
  std::vector<const A*> typed() const {
    std::vector<const A*> out;
    out.reserve(chunks->size());
    // The cast is unchecked: `A` must match the physical type the caller switched on. The pointers
    // are valid only while this object and its chunks live.
    for (const auto& c : *chunks) out.push_back(&static_cast<const A&>(*c));
    return out;
  }
};

// Keeps a primitive result under the column's own Arrow type (a Date32 column's chunks stay Date32).
template <class T>
arrow::ArrayRef boxed_as(arrow::PrimitiveArray<T> a, const arrow::ArrowDataType& dtype) {
  // If the kernel's type already matches, the array is moved as it is; otherwise its values and
  // validity are wrapped again under `dtype`.
  if (a.dtype() == dtype) return std::make_unique<arrow::PrimitiveArray<T>>(std::move(a));
  return std::make_unique<arrow::PrimitiveArray<T>>(
      arrow::PrimitiveArray<T>::new_unchecked(dtype, a.values(), a.optional_validity()));
}

// One gather per index chunk for the kinds the lookup over up to eight chunks serves; `per_chunk(chunk)` for
// the others.
template <class Slice, class Nullable>
ChunkVec fold_index_chunks(const IdxColumn& indices, Slice&& slice, Nullable&& nullable) {
  return fold_chunks(indices, [&](const IndexArray& idx) -> arrow::ArrayRef {
    // The choice is made for each index chunk, not for the column: chunks {3, 1} and {null, 0}
    // send the first to `slice` as bare positions and the second to `nullable` with its validity.
    if (idx.null_count() == 0) return slice(idx.values_span());
    return nullable(idx);
  });
}

ChunkVec take_views(const ChunkVec& chunks, const IdxColumn& indices) {
  // The view kernel reads one source array and one index array: both sides become one chunk.
  ChunkVec joined;
  // A source that is already one chunk skips the join and is read in place through `source`.
  if (chunks.size() != 1) joined.push_back(join_arrays(chunks));
  const ChunkVec& source = chunks.size() == 1 ? chunks : joined;
  if (indices.n_chunks() == 1) return compute::gather_each_chunk(source, indices.chunk(0));
  const IdxColumn one = indices.rechunk();
  // An index column may have no chunks even after `rechunk`. One empty array of the source's type
  // is returned then, so the result still has a chunk to carry that type.
  if (one.n_chunks() == 0) {
    ChunkVec out;
    out.push_back(arrow::new_empty_array(source[0]->dtype()));
    return out;
  }
  return compute::gather_each_chunk(source, one.chunk(0));
}

}  // namespace

Status check_gather_bounds(const IdxColumn& indices, size_t length) {
  const uint32_t bound = length >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                          : static_cast<uint32_t>(length);
  // Indices are 32-bit, so none can reach such a length, and the capped `bound` is not used for
  // it. For a length of 5 the bound is 5: index 4 passes and 5 fails.
  if (length > std::numeric_limits<uint32_t>::max()) return {};
  return compute::check_gather_bounds(indices.chunks(), bound);
}

// Two descending orders cancel out: values 9, 5, 1 gathered at 2, 1, 0 come back as 1, 5, 9, which
// is ascending.
Sortedness take_sortedness(Sortedness source, Sortedness indices) {
  if (source == Sortedness::Not || indices == Sortedness::Not) return Sortedness::Not;
  return source == indices ? Sortedness::Ascending : Sortedness::Descending;
}

arrow::PrimitiveArray<uint32_t> borrowed_index_array(std::span<const uint32_t> positions,
                                                     const arrow::BorrowLedger* ledger) {
  // A record over the positions, imported: never exclusively held, released with its last column.
  return arrow::slice_as_u32_array(positions, ledger);
}

ChunkVec take_chunks_unchecked(const ChunkVec& chunks, bool has_nulls, const IdxColumn& indices) {
  // The type is read from `chunks[0]`, so a column without chunks must be handled before the call,
  // as `chunked_take_unchecked` does.
  VEXIL_ASSERT(!chunks.empty(), "assertion failed: !chunks.is_empty()");
  const arrow::ArrowDataType& dtype = chunks[0]->dtype();
  const arrow::PhysicalKind kind = dtype.to_physical_type();
  switch (kind.type) {
    case arrow::PhysicalType::Primitive: {
      auto r = arrow::visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<ChunkVec> {
        // `t` holds bare pointers into `targets`, possibly into its joined chunk, so `targets`
        // must live until the fold has returned.
        const Targets targets(chunks);
        const auto t = targets.typed<arrow::PrimitiveArray<T>>();
        return fold_index_chunks(
            indices,
            [&](std::span<const uint32_t> p) {
              return boxed_as(compute::gather_primitive_from_chunks<T>(t, has_nulls, p), dtype);
            },
            [&](const IndexArray& idx) {
              return boxed_as(compute::gather_primitive_by_nullable_indices<T>(t, has_nulls, idx), dtype);
            });
      });
      if (!r) panic(std::string(r.error().message()));
      return std::move(*r);
    }
    case arrow::PhysicalType::Boolean: {
      const Targets targets(chunks);
      const auto t = targets.typed<arrow::BooleanArray>();
      return fold_index_chunks(
          indices,
          [&](std::span<const uint32_t> p) -> arrow::ArrayRef {
            return std::make_unique<arrow::BooleanArray>(compute::gather_boolean_from_chunks(t, has_nulls, p));
          },
          [&](const IndexArray& idx) -> arrow::ArrayRef {
            return std::make_unique<arrow::BooleanArray>(
                compute::gather_boolean_by_nullable_indices(t, has_nulls, idx));
          });
    }
    case arrow::PhysicalType::LargeBinary: {
      const Targets targets(chunks);
      const auto t = targets.typed<arrow::BinaryArray<int64_t>>();
      return fold_index_chunks(
          indices,
          [&](std::span<const uint32_t> p) -> arrow::ArrayRef {
            return std::make_unique<arrow::BinaryArray<int64_t>>(compute::gather_binary_from_chunks(t, has_nulls, p));
          },
          [&](const IndexArray& idx) -> arrow::ArrayRef {
            return std::make_unique<arrow::BinaryArray<int64_t>>(
                compute::gather_binary_with_null_indices(t, has_nulls, idx));
          });
    }
    case arrow::PhysicalType::Null:
      // Every row of the result is null whatever the indices say, so only the length of each index
      // chunk is used and no source row is read.
      return fold_chunks(indices, [&](const IndexArray& idx) -> arrow::ArrayRef {
        return std::make_unique<arrow::NullArray>(arrow::NullArray::new_unchecked(dtype, idx.len()));
      });
    default:
      // Kinds without a case above come here as well, not just views; they get one output chunk
      // however many index chunks there are.
      return take_views(chunks, indices);
  }
}

arrow::ArrayRef take_chunks_slice_unchecked(const ChunkVec& chunks, bool has_nulls,
                                            std::span<const uint32_t> positions) {
  VEXIL_ASSERT(!chunks.empty(), "assertion failed: !chunks.is_empty()");
  const arrow::PhysicalKind kind = chunks[0]->dtype().to_physical_type();
  // These kinds have their own case in `take_chunks_unchecked`; the rest would reach `take_views`
  // there and are gathered directly below.
  const bool by_lookup = kind.type == arrow::PhysicalType::Primitive || kind.type == arrow::PhysicalType::Boolean ||
                         kind.type == arrow::PhysicalType::LargeBinary || kind.type == arrow::PhysicalType::Null;
  if (by_lookup) {
    // The positions travel as one borrowed index chunk without nulls, which takes the lookup path.
    arrow::BorrowLedger ledger;
    ChunkVec out;
    {
      // The inner block drops `index` before the ledger is checked; still alive, it would count as
      // a borrow.
      IdxColumn index = IdxColumn::from_array(NameStr(), borrowed_index_array(positions, &ledger));
      out = take_chunks_unchecked(chunks, has_nulls, index);
    }
    // The caller's positions may go away after the return, so the result must not hold on to them.
    // A live count of 0 shows that the borrow has ended.
    VEXIL_DEBUG_ASSERT(ledger.live() == 0);
    // One index chunk went in, so exactly one output chunk came back.
    return std::move(out[0]);
  }
  // View kinds read one joined source through the dispatcher, with the positions wrapped without a copy.
  arrow::BorrowLedger ledger;
  arrow::ArrayRef out;
  {
    // A single chunk is read in place and `joined` stays null. A joined copy lives only in this
    // block, until the gather is done.
    const arrow::ArrayRef joined = chunks.size() == 1 ? nullptr : join_arrays(chunks);
    const IndexArray index = borrowed_index_array(positions, &ledger);
    out = compute::gather_by_index(joined ? *joined : *chunks[0], index);
  }
  VEXIL_DEBUG_ASSERT(ledger.live() == 0);
  return out;
}

}  // namespace vexil
