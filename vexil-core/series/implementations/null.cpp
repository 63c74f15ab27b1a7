/// The Null SeriesImpl: operations answered from the name and the length.
#include "vexil-core/series/implementations/null.h"

#include <algorithm>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/chunked_array/ops/sort/arg_sort_multiple.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/row_comparer.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

Series wrap_column_as_series(NullColumn column) {
  return Series(std::make_shared<NullSeries>(std::move(column)));
}

namespace {

// Resolves a signed offset and a length against `n` rows: a negative offset counts from the end, and the
// range is clamped to the column (so it never wraps).
std::pair<size_t, size_t> clamp_range(int64_t offset, size_t length, size_t n) {
  // 128 bits hold any sum of a signed 64-bit offset, `n` and `length`. With n = 5, offset -7 and
  // length 4, start is -2 and stop is 2, which clamp to 0 and 2: two rows remain. Clamping start
  // before computing stop would wrongly give four.
  const __int128 len = __int128(n);
  __int128 start = offset < 0 ? __int128(offset) + len : __int128(offset);
  __int128 stop = start + __int128(length);
  start = std::clamp<__int128>(start, 0, len);
  stop = std::clamp<__int128>(stop, 0, len);
  return {size_t(start), size_t(stop - start)};
}

}  // namespace

const DataType& NullSeries::dtype() const {
  // Held in a static because the method returns a reference, which must outlive the call.
  static const DataType kNull = DataType::null();
  return kNull;
}

// The length is stored apart from the chunks, so it has to be rebuilt after they are edited
// directly. The limit is tested after each chunk, and `length` keeps its old value until the whole
// sum has passed.
void NullSeries::recompute_length() {
  uint64_t total = 0;
  for (const auto& c : col_.chunks) {
    total += c->len();
    if (total > kMaxColumnLength) panic(std::string(kMaxLengthText));
  }
  col_.length = size_t(total);
}

// Builds the answer for operations whose result depends only on a row count; the result keeps this
// column's name.
Series NullSeries::of_len(size_t n) const { return wrap_column_as_series(null_column_new(col_.name, n)); }

namespace {

// Every row of a Null column is null, and two nulls are equal.
class NullRowEqualizer final : public RowEqualizer {
 public:
  bool equal(size_t, size_t) const override { return true; }
};

}  // namespace

// Every row is null: the first key ties everywhere and the further keys decide.
Result<IdxColumn> NullSeries::arg_sort_multiple(std::span<const Column> by, const SortMultipleOptions& options) const {
  // Both option lists are checked against the keys before any pair is built, so a mismatch returns
  // early.
  VEXIL_TRY(arg_sort_multiple_check(col_.length, by, options.descending, "descending"));
  VEXIL_TRY(arg_sort_multiple_check(col_.length, by, options.nulls_last, "nulls_last"));
  auto pairs = arrow::Vec<RowKeyPair<uint8_t>>::with_capacity(col_.length);
  // Each pair carries its row number and the same key 0, so this column never separates two rows.
  // The unchecked push relies on the capacity reserved just above.
  for (size_t i = 0; i < col_.length; ++i) pairs.push_back_unchecked({static_cast<uint32_t>(i), false, 0});
  return sort_row_pairs<uint8_t, true>(std::move(pairs), by, options);
}

std::unique_ptr<RowEqualizer> NullSeries::into_total_eq_inner() const {
  return std::make_unique<NullRowEqualizer>();
}

Status NullSeries::vec_hash(const HashSeeds& seeds, std::vector<uint64_t>& hashes) const {
  hashes.clear();
  // Equal rows must hash equally, so each row gets the one null hash for these seeds. Earlier
  // contents of `hashes` are discarded.
  hashes.assign(col_.length, null_hash(seeds));
  return {};
}

Status NullSeries::vec_hash_combine(const HashSeeds& seeds, std::span<uint64_t> hashes) const {
  const uint64_t n = null_hash(seeds);
  // Mixes the null hash into what earlier key columns left in `h`, so the result depends on column
  // order. The loop follows the span's size, not this column's length.
  for (uint64_t& h : hashes) h = n ^ (h + 0x9e3779b9ULL + (n << 6) + (h >> 2));
  return {};
}

// Every per-group answer of a Null column is null.
Series NullSeries::group_min(const GroupIndex& g) const { return of_len(g.len()); }
Series NullSeries::group_max(const GroupIndex& g) const { return of_len(g.len()); }
// A sum over nulls is null here, not zero.
Series NullSeries::group_sum(const GroupIndex& g) const { return of_len(g.len()); }
Series NullSeries::group_std(const GroupIndex& g, uint8_t) const { return of_len(g.len()); }
Series NullSeries::group_var(const GroupIndex& g, uint8_t) const { return of_len(g.len()); }
Result<std::shared_ptr<const GroupIndex>> NullSeries::build_groups(bool, bool) const {
  // Nulls form one group: all rows, as one run.
  GroupSlices slices;
  // An empty column yields no groups at all, rather than one group of zero rows. Otherwise the run
  // starts at row 0 and covers the full length.
  if (col_.length != 0) slices.slices.push_back({0, uint32_t(col_.length)});
  return share_group_index(GroupIndex{std::move(slices)});
}

Result<Series> NullSeries::arith(std::string_view op, const Series& rhs) const {
  const size_t a = col_.length, b = rhs.len();
  // A single row is broadcast to the other side, even to length 0. Lengths 1 and 4 give 4, 5 and 1
  // give 5, and 3 and 4 are an error. No values are computed, as the result is null throughout.
  if (a == 1) return of_len(b);
  if (b == 1 || b == a) return of_len(a);
  return EngineError::compute("Cannot {} two series of different lengths.", op);
}

Result<Series> NullSeries::zip_with_same_type(const BooleanColumn& mask, const Series& other) const {
  // Only the three lengths matter, and length 1 broadcasts.
  const size_t a = col_.length, m = mask.len(), o = other.len();
  size_t out = 0;
  bool ok = false;
  if (a == m && m == o) {
    out = a, ok = true;
  } else if (a == 1 && m == o) {
    out = m, ok = true;
  } else if (m != 1) {
    // An empty mask gives an empty result whatever the other lengths are. Otherwise `other` must
    // be one row here: lengths 1, 5, 1 for self, mask and other give 5, while 5, 5, 3 are refused.
    out = m, ok = m == 0 || (o == 1 && (a == m || a == 1));
  } else {
    // With a one-row mask the longer side sets the length: self 4 and other 1 give 4, self 1 and
    // other 4 give 4, self 3 and other 4 fail.
    out = o != 1 ? o : a, ok = a == 1 || a == o || o == 1;
  }
  if (!ok) {
    return EngineError::shape_mismatch(
        "shapes of `self`, `mask` and `other` are not suitable for `zip_with` operation");
  }
  return of_len(out);
}

BitPattern NullSeries::bit_repr() const { return UInt32Column::full_null(col_.name, col_.length); }

Series NullSeries::slice(int64_t offset, size_t length) const {
  return of_len(clamp_range(offset, length, col_.length).second);
}

std::pair<Series, Series> NullSeries::split_at_offset(int64_t offset) const {
  const size_t n = col_.length;
  size_t at = 0;
  if (offset >= 0) {
    at = std::min<uint64_t>(uint64_t(offset), n);
  } else {
    // Negating in unsigned arithmetic keeps the smallest int64 value well defined. For n = 5 and
    // offset -2, `back` is 2 and the split falls at 3, giving parts of 3 and 2 rows; going back
    // past the start splits at 0.
    const uint64_t back = uint64_t(0) - uint64_t(offset);
    at = back >= n ? 0 : n - size_t(back);
  }
  return {of_len(at), of_len(n - at)};
}

Result<Series> NullSeries::filter(const BooleanColumn& mask) const {
  const size_t n = col_.length, k = mask.len();
  if (n == 0) {
    // An empty column accepts a mask of length 0 or 1, and this case must come before the one-row
    // mask below.
    if (k > 1) return EngineError::shape_mismatch("filter's length: {} differs from that of the series: 0", k);
    return of_len(0);
  }
  if (k == 1) {
    // A one-row mask applies to the whole column: true keeps all rows, while false or null keeps
    // none.
    auto keep = mask.get(0);
    return keep && *keep ? clone_into_shared() : of_len(0);
  }
  if (k != n) return EngineError::shape_mismatch("filter's length: {} differs from that of the series: {}", k, n);
  return of_len(size_t(boolean_true_count(mask)));
}

// Index values are never read, because whichever row is picked is null; only their count matters.
Series NullSeries::gather_by_column_unchecked(const IdxColumn& indices) const { return of_len(indices.len()); }

Series NullSeries::gather_by_slice_unchecked(std::span<const uint32_t> indices) const {
  return of_len(indices.size());
}

std::optional<arrow::Bitmap> NullSeries::merged_validity() const { return SeriesImpl::merged_validity(); }

Result<Series> NullSeries::cast(const DataType& dtype, CastMode) const {
  // Needs no conversion of values, so the cast mode is ignored; name and length carry over.
  return series_full_null(col_.name, col_.length, dtype);
}

Result<AnyValue> NullSeries::get_value(size_t index) const {
  // The bounds check stays although the answer is the same for each valid row, so a bad index is
  // reported instead of passing as null.
  if (index >= col_.length) {
    return EngineError::out_of_bounds("index {} is out of bounds for sequence of length {}", index, col_.length);
  }
  return AnyValue::null();
}

Result<IdxColumn> NullSeries::sort_indices(const SingleSortOptions&) const {
  arrow::Vec<uint32_t> idx(col_.length);
  // With all rows tied, the identity order is already sorted, and the sort options cannot change
  // it.
  for (size_t i = 0; i < col_.length; ++i) idx[i] = uint32_t(i);
  return row_idx_column_from_vec(col_.name, std::move(idx));
}

Result<IdxColumn> NullSeries::arg_unique() const {
  arrow::Vec<uint32_t> idx;
  // All rows are duplicates of row 0, which is the sole first occurrence; an empty column has
  // none.
  if (col_.length != 0) idx.push_back(0);
  return row_idx_column_from_vec(col_.name, std::move(idx));
}

BooleanColumn NullSeries::is_null() const { return BooleanColumn::full(col_.name, true, col_.length); }

BooleanColumn NullSeries::is_not_null() const { return BooleanColumn::full(col_.name, false, col_.length); }

Series NullSeries::clone_into_shared() const { return wrap_column_as_series(NullColumn(col_)); }

std::optional<EngineError> NullSeries::check_operand(BinaryOp op, const Series& other) const {
  // Append is the one operation restricted here; an empty optional means the operand is accepted.
  if (op == BinaryOp::Append && !other.dtype().is(DTag::Null)) return EngineError::compute("expected null dtype");
  return std::nullopt;
}

Status NullSeries::do_append(const Series& other) {
  // Checked before anything changes, so a refused append leaves the column as it was. Chunks and
  // `length` must then grow together.
  VEXIL_TRY(check_column_length(col_.length, other.len()));
  for (const auto& c : other.chunks()) col_.chunks.push_back(c->boxed_clone());
  col_.length += other.len();
  return {};
}

Status NullSeries::do_append_owned(Series other) {
  VEXIL_TRY(check_column_length(col_.length, other.len()));
  NullColumn taken = take_column_from_owned_series<NullColumn>(std::move(other));
  for (auto& c : taken.chunks) col_.chunks.push_back(std::move(c));
  col_.length += taken.length;
  return {};
}

Status NullSeries::do_extend(const Series& other) {
  VEXIL_TRY(check_column_length(col_.length, other.len()));
  // Replaces the column with a new one of the combined length instead of adding `other`'s chunks,
  // since there are no values to carry over.
  col_ = null_column_new(col_.name, col_.length + other.len());
  return {};
}

}  // namespace vexil
