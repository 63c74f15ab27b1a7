/// Gathers by chunk-row ids: fixed-width and Boolean values copied from their chunks, view chunks by one of
/// three buffer strategies, the other kinds through the growable of their chunks.
#include "vexil-core/chunked_array/ops/gather/chunk_row_ids.h"

#include <fmt/format.h>

#include <memory>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Loops must test for this value before splitting the id: decoded, it would read as chunk 16777215
// and row 4294967295. An id that uses only bits 0-55 can never equal it, since its top byte is
// zero.
constexpr uint64_t kNullId = ~uint64_t{0};

// The id of row 5 in chunk 2 is (5 << 24) | 2 = 83886082: the low 24 bits give back 2, and the
// shift by 24 gives 5.
inline uint32_t id_chunk(uint64_t id) { return uint32_t(id & 0xFF'FFFF); }
inline uint32_t id_row(uint64_t id) { return uint32_t((id >> 24) & 0xFFFF'FFFF); }

// The validity of one chunk as the loops read it: no bytes means every row is valid.
struct ChunkBits {
  const uint8_t* bytes = nullptr;
  uint64_t offset = 0;

  // The bitmap may begin inside its storage, so `offset` is added to the row before the bit is
  // read. The read has no bounds check; `row` must lie in the chunk.
  bool valid(uint32_t row) const { return bytes == nullptr || arrow::get_bit_unchecked(bytes, offset + row); }
};

// The result borrows the bitmap's storage, so the chunk must outlive it. It serves validity
// bitmaps and, in `gather_boolean`, value bitmaps too.
ChunkBits chunk_bits(const arrow::Bitmap* b) {
  if (b == nullptr) return {};
  return {b->storage_bytes().data(), b->offset()};
}

// Without nulls every entry keeps its default, so `valid` answers true for each row and callers
// can index the vector by chunk in either case.
std::vector<ChunkBits> validities(const ChunkVec& chunks, bool has_nulls) {
  std::vector<ChunkBits> out(chunks.size());
  if (has_nulls) {
    for (size_t c = 0; c < chunks.size(); ++c) out[c] = chunk_bits(chunks[c]->validity());
  }
  return out;
}

template <class T>
arrow::ArrayRef gather_primitive(const ChunkVec& chunks, bool has_nulls, std::span<const uint64_t> ids, bool nullable) {
  const size_t n = ids.size();
  std::vector<const T*> values(chunks.size());
  for (size_t c = 0; c < chunks.size(); ++c) {
    values[c] = static_cast<const arrow::PrimitiveArray<T>&>(*chunks[c]).values().data();
  }
  // The length stays 0 while the loops write through `dst`; `set_len(n)` publishes the slots
  // afterwards. Each path must therefore write all n of them.
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
  T* dst = out.data();
  std::optional<arrow::Bitmap> validity;
  // Here ids are not compared with `kNullId`, so one that slipped in without `nullable` would
  // index far outside `values`.
  if (!has_nulls && !nullable) {
    for (size_t i = 0; i < n; ++i) dst[i] = values[id_chunk(ids[i])][id_row(ids[i])];
  } else {
    const std::vector<ChunkBits> bits = validities(chunks, has_nulls);
    arrow::BitmapBuilder b = arrow::BitmapBuilder::with_capacity(n);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t id = ids[i];
      if (nullable && id == kNullId) {
        // A null row still gets a value, so no slot is left uninitialised, and its false bit keeps
        // bit i of the validity in step with slot i.
        dst[i] = T{};
        b.push_unchecked(false);
        continue;
      }
      const uint32_t c = id_chunk(id), r = id_row(id);
      const bool valid = bits[c].valid(r);
      // A null source row yields `T{}` and not whatever bytes lie under its cleared validity bit.
      dst[i] = valid ? values[c][r] : T{};
      b.push_unchecked(valid);
    }
    validity = std::move(b).into_validity();
  }
  out.set_len(n);
  // The type comes from the first chunk and not from `T`, so a logical type stored as a plain
  // integer is kept.
  return std::make_unique<arrow::PrimitiveArray<T>>(arrow::PrimitiveArray<T>::new_unchecked(
      chunks[0]->dtype(), arrow::Buffer<T>(std::move(out)), std::move(validity)));
}

arrow::ArrayRef gather_boolean(const ChunkVec& chunks, bool has_nulls, std::span<const uint64_t> ids, bool nullable) {
  const size_t n = ids.size();
  std::vector<ChunkBits> values(chunks.size());
  for (size_t c = 0; c < chunks.size(); ++c) {
    // The value bitmap is wrapped as `ChunkBits`, so `values[c].valid(r)` below returns the
    // Boolean value of the row, not its validity.
    values[c] = chunk_bits(&static_cast<const arrow::BooleanArray&>(*chunks[c]).values());
  }
  const std::vector<ChunkBits> bits = validities(chunks, has_nulls);
  arrow::BitmapBuilder out = arrow::BitmapBuilder::with_capacity(n);
  // Pushes are unchecked, so this condition has to match the loop: a validity bit is pushed for
  // each id exactly when `has_nulls || nullable`, and otherwise no room is needed.
  arrow::BitmapBuilder valid_bits = arrow::BitmapBuilder::with_capacity(has_nulls || nullable ? n : 0);
  for (const uint64_t id : ids) {
    if (nullable && id == kNullId) {
      out.push_unchecked(false);
      valid_bits.push_unchecked(false);
      continue;
    }
    const uint32_t c = id_chunk(id), r = id_row(id);
    if (has_nulls) {
      const bool valid = bits[c].valid(r);
      // A null row stores false as its value, whatever bit the source holds there.
      out.push_unchecked(valid && values[c].valid(r));
      valid_bits.push_unchecked(valid);
    } else {
      out.push_unchecked(values[c].valid(r));
      // Only the ids can bring nulls here, yet real rows need a true bit as well. For ids {row,
      // null} the validity is 1, 0; leaving out the first push would move the null to row 0.
      if (nullable) valid_bits.push_unchecked(true);
    }
  }
  std::optional<arrow::Bitmap> validity;
  if (has_nulls || nullable) validity = std::move(valid_bits).into_validity();
  return std::make_unique<arrow::BooleanArray>(
      arrow::BooleanArray::new_unchecked(chunks[0]->dtype(), std::move(out).freeze(), std::move(validity)));
}

template <class K>
arrow::ArrayRef gather_views(const ChunkVec& chunks, bool has_nulls, std::span<const uint64_t> ids, bool nullable) {
  using Array = arrow::BinaryViewArrayGeneric<K>;
  using arrow::View;
  const size_t n = ids.size();
  const size_t n_chunks = chunks.size();
  std::vector<const Array*> arrays(n_chunks);
  std::vector<const View*> views(n_chunks);
  for (size_t c = 0; c < n_chunks; ++c) {
    arrays[c] = &static_cast<const Array&>(*chunks[c]);
    views[c] = arrays[c]->views().data();
  }
  const std::vector<ChunkBits> bits = validities(chunks, has_nulls);
  // When neither the column nor the ids can give nulls, no validity is built, and two of the three
  // branches below take a loop without `source_view`.
  const bool test = has_nulls || nullable;
  arrow::BitmapBuilder valid_bits = arrow::BitmapBuilder::with_capacity(test ? n : 0);
  // Resolves an id to its source View, or nothing for a null row (pushing its validity bit).
  auto source_view = [&](uint64_t id) -> const View* {
    if (nullable && id == kNullId) {
      valid_bits.push_unchecked(false);
      return nullptr;
    }
    const uint32_t c = id_chunk(id), r = id_row(id);
    const bool valid = bits[c].valid(r);
    // Each call pushes one bit when `test` is set, so a branch must call this exactly once per id
    // and in id order. A second call for the same id would shift the validity of all later rows.
    if (test) valid_bits.push_unchecked(valid);
    return valid ? &views[c][r] : nullptr;
  };

  arrow::Vec<View> out = arrow::Vec<View>::with_capacity(n);
  arrow::SharedViewBuffers buffers;
  uint64_t buffer_bytes = 0;
  if (n_chunks == 1) {
    // Only Views are copied; the result shares the chunk's whole list, indices unchanged.
    if (!test) {
      // The chunk part of the id is ignored, as 0 is its only legal value here.
      for (const uint64_t id : ids) out.push_back_unchecked(views[0][id_row(id)]);
    } else {
      for (const uint64_t id : ids) {
        const View* v = source_view(id);
        out.push_back_unchecked(v != nullptr ? *v : View{});
      }
    }
    // The list is shared whole, including buffers that no gathered View points into;
    // `buffer_bytes` counts them all, and the final compaction decides whether that is too much.
    buffers = arrays[0]->data_buffers();
    buffer_bytes = arrays[0]->total_buffer_bytes();
  } else if (n < n_chunks) {
    // Few ids: carry over only the buffers the gathered long values use, each (address, length) once.
    arrow::ViewArrayBuilder<K> builder = arrow::ViewArrayBuilder<K>::with_capacity(n);
    // With 3 ids over 50 chunks this consults at most 3 buffer lists instead of combining 50. An
    // empty `ids` also lands here when there are several chunks.
    for (const uint64_t id : ids) {
      const View* v = source_view(id);
      if (v == nullptr) {
        // The null is recorded in `valid_bits` by `source_view`, not in the builder, from which
        // only Views, buffers and their byte count are taken.
        builder.views_mut().push_back(View{});
      } else {
        // The View's buffer index counts within its own chunk's list, so that chunk's list must be
        // the one passed along.
        builder.push_view_shared(*v, arrays[id_chunk(id)]->data_buffers()->data());
      }
    }
    Array built = std::move(builder).finish();
    // `built` ends with this branch, so by the time of the compaction it no longer shares the
    // buffer list with the result.
    out.extend(built.views().span());
    buffers = built.data_buffers();
    buffer_bytes = built.total_buffer_bytes();
  } else {
    // Many ids: one combined list, each long View shifted by its chunk's start in it.
    std::vector<const arrow::ViewBuffers*> lists(n_chunks);
    // If chunk 0 has 2 buffers and chunk 1 has 3 others, their starts are 0 and 2, and a long View
    // of chunk 1 with buffer index 1 ends up with index 3.
    for (size_t c = 0; c < n_chunks; ++c) lists[c] = arrays[c]->data_buffers().get();
    arrow::CombinedViewBuffers combined = arrow::combine_view_buffers(lists);
    const std::vector<uint32_t>& starts = combined.starts;
    if (!test) {
      for (const uint64_t id : ids) {
        const uint32_t c = id_chunk(id);
        View w = views[c][id_row(id)];
        // An inline View keeps value bytes where a long one keeps its buffer index, so shifting it
        // would corrupt the value. `w` is a copy; the source View stays as it was.
        if (!w.is_inline()) w.buffer_index += starts[c];
        out.push_back_unchecked(w);
      }
    } else {
      for (const uint64_t id : ids) {
        const View* v = source_view(id);
        View w = v != nullptr ? *v : View{};
        // The inline test also guards the lookup: a null id gives an empty, inline View, so
        // `starts` is never indexed with the chunk bits of `kNullId`.
        if (!w.is_inline()) w.buffer_index += starts[id_chunk(id)];
        out.push_back_unchecked(w);
      }
    }
    buffer_bytes = combined.total_bytes;
    buffers = std::make_shared<const arrow::ViewBuffers>(std::move(combined.buffers));
  }
  std::optional<arrow::Bitmap> validity;
  if (test) validity = std::move(valid_bits).into_validity();
  // The summed length of the gathered values was not tracked and is passed as unknown, while the
  // size of the buffers is known from whichever branch ran.
  Array result = Array::new_unchecked(arrays[0]->stored_dtype(), arrow::Buffer<View>(std::move(out)),
                                      std::move(buffers), std::move(validity), arrow::kUnknownTotalBytes, buffer_bytes);
  return std::make_unique<Array>(arrow::view_array_maybe_compact(std::move(result)));
}

// Any other kind: one growable over the chunks, one range of one row per id.
arrow::ArrayRef gather_by_growable(const ChunkVec& chunks, bool has_nulls, std::span<const uint64_t> ids,
                                   bool nullable) {
  std::vector<const arrow::Array*> sources(chunks.size());
  for (size_t c = 0; c < chunks.size(); ++c) sources[c] = chunks[c].get();
  // Validity is requested for `nullable` too, because `append_nulls` can then occur even if no
  // source chunk has a null.
  auto made = arrow::growable_for_arrays(sources, has_nulls || nullable, ids.size());
  if (!made) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", made.error().debug()));
  arrow::GrowableArray& g = **made;
  for (const uint64_t id : ids) {
    if (nullable && id == kNullId) {
      g.append_nulls(1);
    } else {
      // `sources` has the order of `chunks`, so the id's chunk number is also the growable's
      // source number.
      g.append_range(id_chunk(id), id_row(id), 1);
    }
  }
  return g.finish_boxed();
}

}  // namespace

arrow::ArrayRef gather_chunks_by_chunk_row_ids(const ChunkVec& chunks, bool has_nulls, std::span<const uint64_t> ids,
                                               bool nullable) {
  VEXIL_ASSERT(!chunks.empty(), "assertion failed: !chunks.is_empty()");
  const arrow::PhysicalKind kind = chunks[0]->dtype().to_physical_type();
  // The kind of the first chunk decides for all; the helpers cast every chunk to it without a
  // check.
  switch (kind.type) {
    case arrow::PhysicalType::Primitive: {
      auto r =
          arrow::visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<arrow::ArrayRef> {
            return gather_primitive<T>(chunks, has_nulls, ids, nullable);
          });
      // The lambda itself always succeeds, so an error here means the visitor did not accept the
      // primitive type.
      if (!r) panic(std::string(r.error().message()));
      return std::move(*r);
    }
    case arrow::PhysicalType::Boolean:
      return gather_boolean(chunks, has_nulls, ids, nullable);
    case arrow::PhysicalType::Utf8View:
      return gather_views<arrow::TextKind>(chunks, has_nulls, ids, nullable);
    case arrow::PhysicalType::BinaryView:
      return gather_views<arrow::BytesKind>(chunks, has_nulls, ids, nullable);
    default:
      return gather_by_growable(chunks, has_nulls, ids, nullable);
  }
}

void compact_view_chunks(ChunkVec& chunks) {
  for (arrow::ArrayRef& c : chunks) {
    const arrow::PhysicalType t = c->dtype().to_physical_type().type;
    if (t == arrow::PhysicalType::Utf8View) {
      auto& a = static_cast<arrow::Utf8ViewArray&>(*c);
      // `a` refers to the array that `c` still owns. The new array is fully built before the
      // assignment destroys the old one, so the move reads a live object.
      c = std::make_unique<arrow::Utf8ViewArray>(arrow::view_array_maybe_compact(std::move(a)));
    } else if (t == arrow::PhysicalType::BinaryView) {
      auto& a = static_cast<arrow::BinaryViewArray&>(*c);
      c = std::make_unique<arrow::BinaryViewArray>(arrow::view_array_maybe_compact(std::move(a)));
    }
  }
}

}  // namespace vexil
