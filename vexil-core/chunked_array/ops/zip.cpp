/*
 * Picks each output row from one of two columns under a Boolean mask, doing the work chunk by
 * chunk. chunked_zip_with settles the three lengths first, then cuts the inputs at common chunk
 * borders, so that bit i of a mask chunk belongs to row i of its partner. A null one-row side
 * never reaches a select kernel: mask_validity narrows the other side's validity instead. Mask
 * chunks pass through mask_bitmap_nulls_false, which makes null and false the same thing to the
 * code behind it.
 */
#include "vexil-core/chunked_array/ops/zip.h"

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/if_then_else/if_then_else.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/chunked_array/ops/full_inl.h"
#include "vexil-core/utils/chunk_alignment.h"

namespace vexil {

// A value bit under a null entry may be set, so it has to be cleared by the validity: values 1,1,0
// with validity 1,0,1 give 1,0,0. A validity with no unset bit takes the cheap road and builds no
// new Bitmap.
arrow::Bitmap mask_bitmap_nulls_false(const arrow::BooleanArray& chunk) {
  const std::optional<arrow::Bitmap>& validity = chunk.optional_validity();
  if (validity && validity->unset_bits() != 0) return arrow::bitmap_and(chunk.values(), *validity);
  return chunk.values();
}

namespace {

[[nodiscard]] EngineError shape_error() { return EngineError::shape_mismatch("{}", kZipShapeText); }

template <ColumnTag T>
ChunkedColumn<T> renamed(ChunkedColumn<T> column, const NameStr& name) {
  column.rename(name);
  return column;
}

// The kernel's form of a row read: the value itself, or the list's elements as an array.
template <ColumnTag T>
decltype(auto) kernel_value(const typename T::Value& v) {
  // Both branches hand back a reference into `v`, so the value read from the row must outlive the
  // kernel call; chunked_zip_with keeps its optionals alive until the fold is done.
  if constexpr (ListTag<T>) {
    return static_cast<const arrow::Array&>(*v);
  } else {
    return v;
  }
}

// One value repeated `n` times with the DataType of `like` (a List keeps its inner logical type).
template <ColumnTag T>
ChunkedColumn<T> full_like(const ChunkedColumn<T>& like, typename T::Value value, size_t n) {
  ChunkedColumn<T> out = ChunkedColumn<T>::full(like.name_str(), std::move(value), n);
  // `full` is given a name, a value and a length but not the DataType of `like`, so a differing
  // one is put right here.
  if (out.dtype() != like.dtype()) out.set_dtype(like.dtype());
  return out;
}

// Row 0 of a one-row column repeated `n` times (nulls when it is null), flagged sorted ascending.
template <ColumnTag T>
ChunkedColumn<T> repeat_first(const ChunkedColumn<T>& column, size_t n) {
  std::optional<typename T::Value> v = column.get(0);
  ChunkedColumn<T> out;
  if (!v) {
    out = ChunkedColumn<T>::full_null_like(column, n);
  } else {
    out = full_like(column, std::move(*v), n);
  }
  // Equal rows, or nothing but nulls, are in ascending order whatever the value is, so no
  // comparison is needed.
  out.set_sorted_flag(Sortedness::Ascending);
  return out;
}

// `values` with each chunk's validity replaced by `combine(old validity or none, plain mask)`.
template <ColumnTag T, class Combine>
ChunkedColumn<T> mask_validity(const ChunkedColumn<T>& values, const BooleanColumn& mask,
                               Combine&& combine) {
  // The inputs may be chunked differently; pairing them unaligned would set mask bits against the
  // wrong rows. Alignment presumes equal total lengths.
  auto [v, m] = align_chunk_layouts(values, mask);
  ChunkVec chunks =
      fold_chunk_pairs(*v, *m, [&](const typename T::Array& c, const arrow::BooleanArray& k) {
        // A null pointer here means the chunk has no validity Bitmap and every row is valid, so
        // `combine` must handle that case.
        const arrow::Bitmap* old = c.validity();
        return typename T::Array(c).with_validity(combine(old, mask_bitmap_nulls_false(k)));
      });
  return ChunkedColumn<T>::from_name_chunks_dtype(values.name_str(), std::move(chunks),
                                                  values.dtype());
}

}  // namespace

// A row stays valid when it was valid and the mask is true: old 1,1,0 with mask 1,0,1 gives 1,0,0.
// Without an old validity the mask itself becomes the validity.
template <ColumnTag T>
ChunkedColumn<T> zip_values_where_mask(const ChunkedColumn<T>& values, const BooleanColumn& mask) {
  return mask_validity(values, mask, [](const arrow::Bitmap* old, arrow::Bitmap p) {
    return old == nullptr ? p : arrow::bitmap_and(*old, p);
  });
}

// The complement of zip_values_where_mask: old 1,1,0 with mask 1,0,1 gives 0,1,0. A null mask
// entry was already turned into false, so its row is kept.
template <ColumnTag T>
ChunkedColumn<T> zip_values_where_not_mask(const ChunkedColumn<T>& values,
                                           const BooleanColumn& mask) {
  return mask_validity(values, mask, [](const arrow::Bitmap* old, arrow::Bitmap p) {
    return old == nullptr ? arrow::bitmap_not(p) : arrow::bitmap_and_not(*old, p);
  });
}

template <ColumnTag T>
Result<ChunkedColumn<T>> zip_with_single_mask_value(bool mask_value, const ChunkedColumn<T>& self,
                                                    const ChunkedColumn<T>& other) {
  const ChunkedColumn<T>& chosen = mask_value ? self : other;
  const ChunkedColumn<T>& opposite = mask_value ? other : self;
  const size_t c = chosen.len(), o = opposite.len();
  // Lengths 5 and 1 give the five chosen rows, 1 and 5 the one row five times, 3 and 5 the error.
  // The rename matters when `other` is chosen, since the result carries the name of `self`.
  if (c == o || o == 1) return renamed(ChunkedColumn<T>(chosen), self.name_str());
  if (c == 1) return renamed(repeat_first(chosen, o), self.name_str());
  return shape_error();
}

template <ColumnTag T>
Result<ChunkedColumn<T>> chunked_zip_with(const ChunkedColumn<T>& self, const BooleanColumn& mask,
                                          const ChunkedColumn<T>& other) {
  using A = typename T::Array;
  using Kernel = compute::MaskSelectKernel<A>;
  const size_t m = mask.len(), t = self.len(), f = other.len();
  // Must come before the length checks below, which would refuse a one-row mask over two sides of
  // five rows.
  if (m == 1) return zip_with_single_mask_value(mask.get(0).value_or(false), self, other);
  const NameStr& name = self.name_str();
  auto build = [&](ChunkVec chunks) {
    return ChunkedColumn<T>::from_name_chunks_dtype(name, std::move(chunks), self.dtype());
  };

  // No shape check is needed, as both sides stretch to the mask's length, zero included.
  if (t == 1 && f == 1) {
    std::optional<typename T::Value> tv = self.get(0), fv = other.get(0);
    if (tv && fv) {
      // The kernel receives two bare values and no array to take a type from, so the first chunk
      // of `self` supplies it.
      const arrow::ArrowDataType dtype = self.chunk(0).dtype();
      return build(fold_chunks(mask, [&](const arrow::BooleanArray& k) {
        return Kernel::select_broadcast_both(dtype, mask_bitmap_nulls_false(k),
                                             kernel_value<T>(*tv), kernel_value<T>(*fv));
      }));
    }
    // With one side null, the valid value is repeated for all m rows and then nulled where the
    // mask picks the null side.
    if (tv) return renamed(zip_values_where_mask(full_like(self, std::move(*tv), m), mask), name);
    if (fv)
      return renamed(zip_values_where_not_mask(full_like(other, std::move(*fv), m), mask), name);
    ChunkedColumn<T> nulls = ChunkedColumn<T>::full_null_like(self, m);
    nulls.set_flags(0);
    return renamed(std::move(nulls), name);
  }
  if (t == f) {
    // Both sides being one row was handled above, so here the mask has to match them exactly: m =
    // 4 with t = f = 3 is refused.
    if (m != t) return shape_error();
    auto [k, a, b] = align_chunk_layouts3(mask, self, other);
    return build(
        fold_chunk_triples(*k, *a, *b, [](const arrow::BooleanArray& mk, const A& x, const A& y) {
          return Kernel::select_by_mask(mask_bitmap_nulls_false(mk), x, y);
        }));
  }
  if (t == 1) {
    if (m != f) return shape_error();
    std::optional<typename T::Value> tv = self.get(0);
    // A null `self` turns the true rows null and leaves the false rows as `other` has them, which
    // is a validity change and needs no select.
    if (!tv) return renamed(zip_values_where_not_mask(other, mask), name);
    auto [k, b] = align_chunk_layouts(mask, other);
    return build(fold_chunk_pairs(*k, *b, [&](const arrow::BooleanArray& mk, const A& y) {
      return Kernel::select_broadcast_true(mask_bitmap_nulls_false(mk), kernel_value<T>(*tv), y);
    }));
  }
  if (f == 1) {
    if (m != t) return shape_error();
    std::optional<typename T::Value> fv = other.get(0);
    if (!fv) return renamed(zip_values_where_mask(self, mask), name);
    auto [k, a] = align_chunk_layouts(mask, self);
    return build(fold_chunk_pairs(*k, *a, [&](const arrow::BooleanArray& mk, const A& x) {
      return Kernel::select_broadcast_false(mask_bitmap_nulls_false(mk), x, kernel_value<T>(*fv));
    }));
  }
  // The sides differ in length and neither is one row, so no mask length could fit both.
  return shape_error();
}

#define VEXIL_INSTANTIATE_ZIP(T)                                                                 \
  template Result<ChunkedColumn<T>> chunked_zip_with<T>(                                         \
      const ChunkedColumn<T>&, const BooleanColumn&, const ChunkedColumn<T>&);                   \
  template Result<ChunkedColumn<T>> zip_with_single_mask_value<T>(bool, const ChunkedColumn<T>&, \
                                                                  const ChunkedColumn<T>&);      \
  template ChunkedColumn<T> zip_values_where_mask<T>(const ChunkedColumn<T>&,                    \
                                                     const BooleanColumn&);                      \
  template ChunkedColumn<T> zip_values_where_not_mask<T>(const ChunkedColumn<T>&,                \
                                                         const BooleanColumn&);
// The template bodies live in this file while the header declares them extern, so a tag used
// elsewhere must be in this shared list or its symbols are not generated here.
VEXIL_ZIP_TAGS(VEXIL_INSTANTIATE_ZIP)
#undef VEXIL_INSTANTIATE_ZIP

}  // namespace vexil
