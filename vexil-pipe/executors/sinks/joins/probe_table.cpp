/// Join key rows, the build hash tables and the gathers by chunk-row ids.
#include "vexil-pipe/executors/sinks/joins/probe_table.h"

#include <cstring>
#include <iterator>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/frame/column/column_binary.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/rows.h"
#include "vexil-error/macros.h"
#include "vexil-utils/sys.h"

namespace vexil::pipe {

Result<KeyRows> encode_join_key_rows(std::span<const Series> keys, bool null_rows) {
  VEXIL_ASSERT(!keys.empty(), "a join has key expressions");
  std::vector<Column> physical;
  physical.reserve(keys.size());
  std::optional<arrow::Bitmap> validity;
  for (const Series& key : keys) {
    Series p = series_to_physical(key);
    // A single chunk gives one validity bitmap over all rows, which the merge below combines bit
    // by bit.
    if (p.n_chunks() != 1) p = p.rechunk();
    if (null_rows && p.null_count() > 0) {
      const arrow::Bitmap* v = p.chunks()[0]->validity();
      // A row stays valid only if each key is valid. Keys with validity 1,1,0 and 1,0,1 give
      // 1,0,0, so only row 0 can match.
      if (v != nullptr) validity = validity ? arrow::bitmap_and(*validity, *v) : *v;
    }
    physical.emplace_back(std::move(p));
  }
  VEXIL_ASSIGN_OR_RETURN(row::EncodedRows rows, encode_key_rows(physical, {false}, {false}));
  KeyRows out = row::rows_into_large_binary(std::move(rows));
  // The mask is attached after encoding, so the row encoder works on the key columns alone and the
  // result carries the combined nulls.
  if (validity) out = std::move(out).with_validity(std::move(validity));
  return out;
}

Result<std::vector<Series>> evaluate_join_keys(const std::vector<PipeExprRef>& exprs,
                                               const DataFrame& frame, const PipeContext& context) {
  std::vector<Series> out;
  out.reserve(exprs.size());
  for (const PipeExprRef& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(Series s, e->evaluate_chunk(frame, context));
    // A literal key evaluates to one row whatever the chunk's height.
    if (s.len() != frame.height()) {
      if (s.len() != 1) {
        return std::unexpected(EngineError::shape_mismatch(
            "join key of {} rows on a chunk of {} rows", s.len(), frame.height()));
      }
      // The single value is repeated to the chunk's height, so the keys have equal lengths as the
      // encoder requires. On an empty chunk this yields zero rows.
      s = column_new_from_index(Column(std::move(s)), frame.height()).take_materialized_series();
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The slot count is a power of two and the mask one less, so `h & mask_` replaces a modulo.
// Doubling in `grow` keeps this true.
JoinHashTable::JoinHashTable() : slots_(128), mask_(127) {}

const JoinTableEntry* JoinHashTable::find(uint64_t h, std::span<const uint8_t> key,
                                          std::span<const KeyRows> key_rows) const {
  // The tag takes the upper 32 bits while the start position comes from the low bits, so keys
  // crowded into neighbouring slots still tend to differ in their tags.
  const uint32_t tag = static_cast<uint32_t>(h >> 32);
  for (size_t at = h & mask_;; at = (at + 1) & mask_) {
    const Slot slot = slots_[at];
    // A free slot proves the key absent, because insertion takes the first free slot on the same
    // path. At most half the slots are used, so the loop reaches one.
    if (slot.entry == 0) return nullptr;
    if (slot.tag != tag) continue;
    const JoinTableEntry& e = entries_[slot.entry - 1];
    if (e.hash != h) continue;
    if (e.key_len != JoinTableEntry::kLongKey) {
      // Equal hashes do not prove equal keys, so length and bytes are compared too. On a mismatch
      // the search goes on, as another key with this hash may follow.
      if (e.key_len == key.size() && std::memcmp(e.key, key.data(), key.size()) == 0) return &e;
      continue;
    }
    // Long keys are not stored in the entry, so the bytes are read through `first_row`, which must
    // name a row present in `key_rows`.
    const std::span<const uint8_t> have = key_bytes_of(key_rows, e.first_row);
    if (have.size() == key.size() && std::memcmp(have.data(), key.data(), key.size()) == 0)
      return &e;
  }
}

// With 128 slots the 64th entry still fits (64 * 2 = 128), while the 65th (130) doubles the slots
// first. The returned reference, like pointers from `find`, holds only until the next entry is
// added, which may move the entries.
JoinTableEntry& JoinHashTable::add_entry(uint64_t h, ChunkRowId first_row,
                                         std::span<const uint8_t> key) {
  // At most half full: a missing key, the common case of a probe, then ends its search early.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();
  // Slots store the entry index plus one in 32 bits, so the count must not pass that range.
  VEXIL_ASSERT(entries_.size() < UINT32_MAX, "join table entries");
  if (entries_.size() == entries_.capacity()) {
    // Large tables are read at random: huge pages spare most address translation misses.
    std::vector<JoinTableEntry> grown;
    grown.reserve(std::max<size_t>(64, entries_.capacity() * 2));
    // The advice is given before the entries are moved in, while the new memory has not yet been
    // written by this code.
    advise_huge_pages(grown.data(), grown.capacity() * sizeof(JoinTableEntry));
    std::move(entries_.begin(), entries_.end(), std::back_inserter(grown));
    entries_ = std::move(grown);
  }
  JoinTableEntry& e = entries_.emplace_back();
  e.hash = h;
  e.first_row = first_row;
  // A 14-byte key is copied in; a 15-byte key leaves `key_len` at `kLongKey`, which sends `find`
  // to the key rows.
  if (key.size() <= JoinTableEntry::kInlineKey) {
    e.key_len = static_cast<uint8_t>(key.size());
    std::memcpy(e.key, key.data(), key.size());
  }
  size_t at = h & mask_;
  while (slots_[at].entry != 0) at = (at + 1) & mask_;
  // The size after appending is the new index plus one, which keeps 0 free to mean an empty slot.
  slots_[at] = Slot{static_cast<uint32_t>(entries_.size()), static_cast<uint32_t>(h >> 32)};
  return entries_.back();
}

void JoinHashTable::insert(uint64_t h, std::span<const uint8_t> key, ChunkRowId id,
                           std::span<const KeyRows> key_rows) {
  // Searching first keeps one entry per key; a second entry would be hidden behind the first and
  // its rows missed by probes.
  if (JoinTableEntry* e = find_mut(h, key, key_rows)) {
    e->rows.push(id);
    return;
  }
  // The first id is stored twice: as `first_row`, which locates the key bytes, and in `rows`,
  // which yields the matches.
  add_entry(h, id, key).rows.push(id);
}

void JoinHashTable::grow() {
  std::vector<Slot> grown;
  grown.reserve(slots_.size() * 2);
  advise_huge_pages(grown.data(), grown.capacity() * sizeof(Slot));
  // Resizing writes each slot, so it comes after the advice on the reserved memory.
  grown.resize(slots_.size() * 2);
  slots_ = std::move(grown);
  mask_ = slots_.size() - 1;
  // The start position depends on the mask, so slots cannot be copied over and each entry is
  // placed anew.
  rebuild_slots();
}

void JoinHashTable::rebuild_slots() {
  // Old slots must be cleared, or stale entry numbers would survive. The slot count stays as it
  // is, so there must be more slots than entries for the placement loop to end.
  std::fill(slots_.begin(), slots_.end(), Slot{});
  for (size_t i = 0; i < entries_.size(); ++i) {
    const uint64_t h = entries_[i].hash;
    size_t at = h & mask_;
    while (slots_[at].entry != 0) at = (at + 1) & mask_;
    slots_[at] = Slot{static_cast<uint32_t>(i + 1), static_cast<uint32_t>(h >> 32)};
  }
}

DataFrame frame_gather_chunk_rows(const DataFrame& frame, std::span<const ChunkRowId> ids,
                                  Sortedness order) {
  std::vector<Column> columns;
  columns.reserve(frame.width());
  for (const Column& c : frame.columns())
    columns.push_back(column_gather_by_chunk_ids(c, ids, order));
  // The height is passed explicitly, so a frame without columns still reports one row per id.
  return DataFrame(ids.size(), std::move(columns));
}

DataFrame frame_gather_chunk_rows_nullable(const DataFrame& frame,
                                           std::span<const ChunkRowId> ids) {
  std::vector<Column> columns;
  columns.reserve(frame.width());
  for (const Column& c : frame.columns())
    columns.push_back(column_gather_by_optional_chunk_ids(c, ids));
  return DataFrame(ids.size(), std::move(columns));
}

DataFrame frame_gather_optional_rows(const DataFrame& frame, std::span<const uint32_t> rows) {
  bool any_null = false;
  for (const uint32_t r : rows) any_null |= r == ops::kNoPartner;
  // Without missing partners the positions serve directly and no index column has to be built.
  if (!any_null) return frame_gather_rows(frame, rows, false, Sortedness::Not);
  arrow::Vec<uint32_t> values = arrow::Vec<uint32_t>::with_capacity(rows.size());
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(rows.size());
  for (const uint32_t r : rows) {
    const bool valid = r != ops::kNoPartner;
    // A missing partner gets position 0 as a placeholder, which the validity bit masks. Rows {5,
    // none, 2} become values {5, 0, 2} with validity 1,0,1. The unchecked pushes rely on the
    // capacity reserved for `rows.size()` items.
    values.push_back_unchecked(valid ? r : 0);
    validity.push_unchecked(valid);
  }
  const IdxColumn index = IdxColumn::from_array(
      NameStr(), arrow::PrimitiveArray<uint32_t>::with_default_dtype(
                     arrow::Buffer<uint32_t>(std::move(values)), std::move(validity).into_validity()));
  return frame_gather_by_index_column(frame, index, false);
}

std::vector<NameStr> join_key_names(const std::vector<PipeExprRef>& exprs, const DataFrame& frame,
                                    const PipeContext& context) {
  // Only the names are wanted, so one row is enough and the keys are not computed for the whole
  // frame.
  const DataFrame first = frame_slice(frame, 0, 1);
  std::vector<NameStr> names;
  for (const PipeExprRef& e : exprs) {
    Result<Series> s = e->evaluate_chunk(first, context);
    if (!s) continue;
    NameStr name = s->name();
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  return names;
}

std::vector<Column> full_null_columns_like(std::span<const Column> templ, size_t length) {
  std::vector<Column> out;
  out.reserve(templ.size());
  // Each column is a scalar with a length, so no null values are written out per row; a length of
  // 0 gives a typed empty column.
  for (const Column& c : templ)
    out.emplace_back(ScalarColumn(NameStr(c.name()), Scalar::null(c.dtype()), length));
  return out;
}

}  // namespace vexil::pipe
