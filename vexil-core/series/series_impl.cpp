/// Default bodies of SeriesImpl: refusals, neutral answers, and the generic row and chunk operations.
#include "vexil-core/series/series_impl.h"

#include <algorithm>

#include "vexil-core/chunked_array/ops/gather/take.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-compute/filter/filter.h"
#include "vexil-core/chunked_array/any_value_access.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/ops/group_agg.h"
#include "vexil-core/series/series.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

// ---- Texts of refusals -------------------------------------------------------------------------------

EngineError op_not_supported(std::string_view op, const DataType& dtype) {
  // Used where the return type can carry an error. The operation name and the dtype are the whole
  // message, so callers pass the name users should see.
  return EngineError::invalid_operation("`{}` operation not supported for dtype `{}`", op, dtype);
}

// The counterpart for methods that return a plain value or pointer and have no way to report an
// error.
void op_not_supported_panic(std::string_view op, const DataType& dtype) {
  panic(fmt::format("`{}` operation not supported for dtype `{}`", op, dtype));
}

// ---- NullColumn ----------------------------------------------------------------------------------

NullColumn::NullColumn(NameStr n, size_t len) : name(std::move(n)), length(len) {
  // A chunk is added even for length 0, so a new Null column has exactly one chunk.
  chunks.push_back(arrow::null_array_boxed(len));
}

// The arrays are cloned one by one, so each column owns its list and a chunk replaced in one does
// not show in the other.
NullColumn::NullColumn(const NullColumn& other) : name(other.name), length(other.length) {
  chunks.reserve(other.chunks.size());
  for (const auto& c : other.chunks) chunks.push_back(c->boxed_clone());
}

NullColumn& NullColumn::operator=(const NullColumn& other) {
  // The full copy is made before anything in this object changes and is then moved in, so a copy
  // that fails leaves the old content intact.
  if (this != &other) *this = NullColumn(other);
  return *this;
}

NullColumn null_column_new(NameStr name, size_t length) { return NullColumn(std::move(name), length); }

// ---- Refusals ------------------------------------------------------------------------------------

bool SeriesImpl::equal_element(size_t, size_t, const Series&) const { op_not_supported_panic("equal_element", dtype()); }
// A null pointer would have to be checked by each caller, so a type without row comparison stops
// here instead.
std::unique_ptr<RowEqualizer> SeriesImpl::into_total_eq_inner() const {
  op_not_supported_panic("into_total_eq_inner", dtype());
}
std::unique_ptr<RowComparer> SeriesImpl::into_total_ord_inner() const {
  op_not_supported_panic("into_total_ord_inner", dtype());
}
// Unlike the comparers above, hashing returns a Status, so the caller gets an error it can pass
// on.
Status SeriesImpl::vec_hash(const HashSeeds&, std::vector<uint64_t>&) const {
  return op_not_supported("vec_hash", dtype());
}
Status SeriesImpl::vec_hash_combine(const HashSeeds&, std::span<uint64_t>) const {
  return op_not_supported("vec_hash_combine", dtype());
}

// Types without a per-group aggregation answer with nulls of their own type, one per group.
Series SeriesImpl::group_min(const GroupIndex& g) const { return series_full_null(name(), g.len(), dtype()); }
Series SeriesImpl::group_max(const GroupIndex& g) const { return series_full_null(name(), g.len(), dtype()); }
Series SeriesImpl::group_sum(const GroupIndex& g) const { return series_full_null(name(), g.len(), dtype()); }
Series SeriesImpl::group_std(const GroupIndex& g, uint8_t) const { return series_full_null(name(), g.len(), dtype()); }
Series SeriesImpl::group_var(const GroupIndex& g, uint8_t) const { return series_full_null(name(), g.len(), dtype()); }
// Collecting rows into lists needs no arithmetic on the type, so this default gives a real result
// instead of nulls. The helper takes a Series handle, which the object cannot make from itself, so
// it passes a clone.
Series SeriesImpl::group_list(const GroupIndex& g) const { return series_group_list(clone_into_shared(), g); }

Result<Series> SeriesImpl::subtract(const Series&) const { return op_not_supported("subtract", dtype()); }
// The text names the operation add, not the method add_to.
Result<Series> SeriesImpl::add_to(const Series&) const { return op_not_supported("add", dtype()); }
Result<Series> SeriesImpl::multiply(const Series&) const { return op_not_supported("multiply", dtype()); }
Result<Series> SeriesImpl::divide(const Series&) const { return op_not_supported("divide", dtype()); }
Result<Series> SeriesImpl::remainder(const Series&) const { return op_not_supported("remainder", dtype()); }
// Every implementation groups, sorts and orders its rows itself.
Result<std::shared_ptr<const GroupIndex>> SeriesImpl::build_groups(bool, bool) const { VEXIL_UNREACHABLE(); }
Result<Series> SeriesImpl::zip_with_same_type(const BooleanColumn&, const Series&) const {
  return op_not_supported("zip_with_same_type", dtype());
}
Result<IdxColumn> SeriesImpl::arg_sort_multiple(std::span<const Column>, const SortMultipleOptions&) const {
  return op_not_supported("arg_sort_multiple", dtype());
}
// A plain double leaves no room for an error, so this one panics while the sum reduction below
// returns an error.
double SeriesImpl::sum_as_f64() const { op_not_supported_panic("_sum_as_f64", dtype()); }
// Every chunk goes through the Arrow cast layer and the result is put under the target's logical type.
Result<Series> SeriesImpl::cast(const DataType& target, CastMode mode) const {
  // When the call comes through series_cast, a strict request arrives as NonStrict and the nulls
  // are compared there afterwards. List columns are the exception and receive Strict itself.
  return series_from_arrow_with_dtype(name(), chunk_list(), target, mode);
}
Result<Series> SeriesImpl::sort(const SingleSortOptions&) const { VEXIL_UNREACHABLE(); }
Result<IdxColumn> SeriesImpl::sort_indices(const SingleSortOptions&) const { VEXIL_UNREACHABLE(); }
Result<Series> SeriesImpl::unique() const { return op_not_supported("unique", dtype()); }
Result<size_t> SeriesImpl::n_unique() const { return op_not_supported("n_unique", dtype()); }
Result<IdxColumn> SeriesImpl::arg_unique() const { return op_not_supported("arg_unique", dtype()); }
Result<uintptr_t> SeriesImpl::as_single_ptr() { return op_not_supported("as_single_ptr", dtype()); }
// A type without a given reduction answers with an error value, which reaches the user through the
// matching reduce method of Series. Implementations override those their type can compute.
Result<Scalar> SeriesImpl::sum() const { return op_not_supported("sum", dtype()); }
Result<Scalar> SeriesImpl::max() const { return op_not_supported("max", dtype()); }
Result<Scalar> SeriesImpl::min() const { return op_not_supported("min", dtype()); }
Result<Scalar> SeriesImpl::median() const { return op_not_supported("median", dtype()); }
Result<Scalar> SeriesImpl::var(uint8_t) const { return op_not_supported("var", dtype()); }
Result<Scalar> SeriesImpl::std(uint8_t) const { return op_not_supported("std", dtype()); }
Result<Scalar> SeriesImpl::quantile(double, QuantileRule) const { return op_not_supported("quantile", dtype()); }
Result<Scalar> SeriesImpl::and_reduce() const { return op_not_supported("and_reduce", dtype()); }
Result<Scalar> SeriesImpl::or_reduce() const { return op_not_supported("or_reduce", dtype()); }
Result<Scalar> SeriesImpl::xor_reduce() const { return op_not_supported("xor_reduce", dtype()); }

// ---- Binary operations with operand checks -----------------------------------------------------------

std::optional<EngineError> SeriesImpl::check_operand(BinaryOp op, const Series& other) const {
  // An empty optional means the operand fits. A Null operand is refused here unless this column is
  // Null too, because series_append and series_extend cast it before calling. Code that calls the
  // implementation directly gets no such cast.
  if (datatype_eq(dtype(), other.dtype())) return std::nullopt;
  if (op == BinaryOp::Append) return EngineError::schema_mismatch("cannot append series, data types don't match");
  return EngineError::schema_mismatch("cannot extend series, data types don't match");
}

// The type check runs first, so do_append receives operands of an equal type and nothing is
// changed when the check fails.
Status SeriesImpl::append(const Series& other) {
  if (auto e = check_operand(BinaryOp::Append, other)) return std::move(*e);
  return do_append(other);
}

Status SeriesImpl::append_owned_series(Series other) {
  if (auto e = check_operand(BinaryOp::Append, other)) return std::move(*e);
  // The operand is moved after the check has finished reading its type.
  return do_append_owned(std::move(other));
}

Status SeriesImpl::extend(const Series& other) {
  if (auto e = check_operand(BinaryOp::Extend, other)) return std::move(*e);
  // An error leaves the column as it was, since do_extend is reached after the types have matched.
  return do_extend(other);
}

// ---- Generic row operations ------------------------------------------------------------------------

Series SeriesImpl::limit(size_t n) const { return slice(0, n); }

namespace {

// Puts result chunks back under this column's name and type, so filtered Int32 chunks of a Date
// column come back as a Date. With no chunks at all, an empty slice supplies the Series.
Series series_over_rows(const SeriesImpl& s, ChunkVec chunks) {
  if (chunks.empty()) return s.slice(0, 0);
  return series_from_chunks_and_dtype(s.name(), std::move(chunks), s.dtype());
}

}  // namespace

namespace {

// Cuts `array` from row 0 into consecutive slices of `lengths` (sharing its buffers).
ChunkVec cut_to_lengths(const arrow::Array& array, const std::vector<size_t>& lengths) {
  ChunkVec out;
  out.reserve(lengths.size());
  // The offset runs along with the lengths: 3, 2 and 4 give slices starting at rows 0, 3 and 5.
  // The slices are not bounds-checked, so the lengths must not add up to more than the array
  // holds. In filter this follows from the equal-length test.
  size_t offset = 0;
  for (size_t l : lengths) {
    out.push_back(array.slice_copy_no_check(offset, l));
    offset += l;
  }
  return out;
}

// Two columns with equal results here have their chunk borders at the same rows and can be
// processed pair by pair.
std::vector<size_t> chunk_lengths(const ChunkVec& chunks) {
  std::vector<size_t> out;
  out.reserve(chunks.size());
  for (const auto& c : chunks) out.push_back(c->len());
  return out;
}

}  // namespace

// Rows are filtered chunk by chunk, so column and mask need the same chunk borders. Most of the
// work lies in reaching that: the one-row mask is answered first, then the lengths are compared,
// then one side is cut to fit the other.
Result<Series> SeriesImpl::filter(const BooleanColumn& mask) const {
  const size_t n = len();
  // 1. A one-row mask applies to every row, whatever the column's length.
  if (mask.len() == 1) {
    // A null in the mask counts as false. For a column of 5 rows, a mask of one true returns all
    // 5, while a single false or null returns none.
    auto keep = mask.get(0);
    if (keep && *keep) return clone_into_shared();
    Series empty = slice(0, 0);
    // The flags still hold for zero rows, so the empty result keeps those of the column.
    empty.set_flags(read_flags());
    return empty;
  }
  // 2. Any other mask must be as long as the column.
  if (mask.len() != n) {
    // Past this point both sides have the same total of rows, and the cutting below relies on
    // that.
    return EngineError::shape_mismatch("filter's length: {} differs from that of the series: {}", mask.len(), n);
  }
  // 3. Pair the chunks: a column kept in its own layout keeps its flags; a recut column carries none.
  const ChunkVec& chunks = chunk_list();
  const std::vector<size_t> col_lengths = chunk_lengths(chunks);
  const std::vector<size_t> mask_lengths = chunk_lengths(mask.chunks());
  // These two lists own the slices that the raw pointers in cols and masks refer to, so they must
  // live until the filter loop is done. Each is filled completely before pointers into it are
  // taken.
  ChunkVec owned_mask;
  ChunkVec owned_col;
  std::vector<const arrow::Array*> cols;
  std::vector<const arrow::Array*> masks;
  bool keep_flags = true;
  // The total lengths are equal, so one chunk on each side is already a matching pair. Otherwise
  // the chunk lengths have to agree one by one.
  if ((col_lengths.size() == 1 && mask_lengths.size() == 1) || col_lengths == mask_lengths) {
    for (const auto& c : chunks) cols.push_back(c.get());
    for (const auto& m : mask.chunks()) masks.push_back(m.get());
  } else if (mask_lengths.size() == 1) {
    // Cutting the mask leaves the column untouched. With column chunks of 4 and 5 rows, a 9-row
    // mask becomes slices of 4 and 5.
    owned_mask = cut_to_lengths(*mask.chunks()[0], col_lengths);
    for (const auto& c : chunks) cols.push_back(c.get());
    for (const auto& m : owned_mask) masks.push_back(m.get());
  } else {
    // Here the mask has several chunks and its layout wins, so the column is the side that gets
    // cut.
    keep_flags = false;
    if (col_lengths.size() == 1) {
      owned_col = cut_to_lengths(*chunks[0], mask_lengths);
    } else {
      // Borders that cross each other cannot be matched by slicing alone. Column chunks of 2 and 4
      // against mask chunks of 3 and 3 are first joined into 6 rows and then cut into 3 and 3.
      const Series one = rechunk();
      // Nothing to cut when the column has no rows to keep in one chunk.
      if (one.n_chunks() == 0) return one;
      // The joined Series ends with this block, but the slices are array objects of their own that
      // share its buffers, so they remain usable.
      owned_col = cut_to_lengths(*one.chunks()[0], mask_lengths);
    }
    for (const auto& c : owned_col) cols.push_back(c.get());
    for (const auto& m : mask.chunks()) masks.push_back(m.get());
  }
  // 4. One result chunk per pair, empty ones kept.
  ChunkVec out;
  out.reserve(cols.size());
  for (size_t i = 0; i < cols.size(); ++i) {
    // The mask chunks come from a BooleanColumn, which is what makes the unchecked downcast valid.
    out.push_back(compute::filter_by_mask(*cols[i], static_cast<const arrow::BooleanArray&>(*masks[i])));
  }
  Series result = series_over_rows(*this, std::move(out));
  // Dropping rows does not change the order of those that stay, so a sorted column is still sorted
  // after filtering.
  const uint32_t flags = keep_flags ? read_flags() : 0;
  // The word is also written when it is 0, which clears any bits the new Series came with.
  if (flags != result.flags()) result.set_flags(flags);
  return result;
}

Result<Series> SeriesImpl::gather_by_column(const IdxColumn& indices) const {
  // The bounds test is the whole difference from the unchecked form. A bad index returns its error
  // before any row is gathered.
  VEXIL_TRY(check_gather_bounds(indices, len()));
  return gather_by_column_unchecked(indices);
}

Series SeriesImpl::gather_by_column_unchecked(const IdxColumn& indices) const {
  // Both orders are read first, so a column flagged both ways stops before any work.
  const Sortedness source = flags_sortedness(read_flags());
  const Sortedness order = indices.is_sorted_flag();
  // Without chunks only null indices can be valid input: every row is null.
  if (chunk_list().empty()) return series_full_null(name(), indices.len(), dtype());
  Series result = series_over_rows(*this, take_chunks_unchecked(chunk_list(), has_nulls(), indices));
  // The order of the result depends on both the source and the indices, so it is worked out from
  // the two. The other bits come from the new Series, not from the source.
  const uint32_t flags = flags_with_sortedness(result.flags(), take_sortedness(source, order));
  if (flags != result.flags()) result.set_flags(flags);
  return result;
}

Result<Series> SeriesImpl::gather_by_slice(std::span<const uint32_t> indices) const {
  // Testing the largest index covers them all: with 5 rows, 4 passes and 5 is refused. The empty
  // case is tested first because there is no largest element to read.
  if (!indices.empty() && *std::max_element(indices.begin(), indices.end()) >= len()) {
    return EngineError::out_of_bounds("indices are out of bounds");
  }
  return gather_by_slice_unchecked(indices);
}

Series SeriesImpl::gather_by_slice_unchecked(std::span<const uint32_t> indices) const {
  // A column without chunks has no row to point at, so a valid call brings no indices and receives
  // an empty Series.
  if (chunk_list().empty()) return series_full_null(name(), indices.size(), dtype());
  ChunkVec out;
  // The result is one chunk however many the source had. A plain span carries no order flag, so no
  // order is derived for the result.
  out.push_back(take_chunks_slice_unchecked(chunk_list(), has_nulls(), indices));
  return series_over_rows(*this, std::move(out));
}

Series SeriesImpl::reverse() const {
  const Sortedness s = flags_sortedness(read_flags());
  std::vector<uint32_t> idx(len());
  // For 4 rows the indices are 3, 2, 1, 0. Each is within the column by construction, so the
  // unchecked gather can be used.
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint32_t(idx.size() - 1 - i);
  Series out = gather_by_slice_unchecked(idx);
  // A numeric column reversed keeps its order, mirrored; the other kinds come back unflagged.
  if (dtype().is_numeric() && s != Sortedness::Not) {
    out.set_flags(flags_with_sortedness(out.flags(), s == Sortedness::Ascending ? Sortedness::Descending
                                                                                  : Sortedness::Ascending));
  }
  return out;
}

std::optional<arrow::Bitmap> SeriesImpl::merged_validity() const {
  const ChunkVec& chunks = chunk_list();
  if (chunks.size() == 1) {
    const arrow::Bitmap* v = chunks[0]->validity();
    // A lone chunk hands out its own bitmap as it is, even when no bit in it marks a null. Callers
    // must not read a present bitmap as proof of nulls.
    return v ? std::optional<arrow::Bitmap>(*v) : std::nullopt;
  }
  // With several chunks and no nulls the answer is empty without building anything. A column
  // without chunks also leaves here.
  if (null_count() == 0 || len() == 0) return std::nullopt;
  // The capacity is rounded up to whole 64-bit words: 70 rows reserve 128 bits.
  arrow::EditableBitmap out = arrow::EditableBitmap::with_capacity((len() + 63) / 64 * 64);
  for (const auto& c : chunks) {
    if (const arrow::Bitmap* v = c->validity()) {
      out.extend_from_bitmap(*v);
    } else {
      // A chunk without a bitmap has no nulls, but its rows still need set bits or the bits of
      // later chunks would shift. A 3-row chunk without one, followed by bits 0 and 1, gives 1, 1,
      // 1, 0, 1.
      out.extend_set(c->len());
    }
  }
  return std::move(out).freeze();
}

Series SeriesImpl::drop_nulls() const {
  if (null_count() == 0) return clone_into_shared();
  // The mask comes from this same column, so the lengths agree and an error would be a broken
  // invariant. A single null row gives a one-row false mask, which filter answers with an empty
  // Series.
  auto kept = filter(is_not_null());
  if (!kept) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", kept.error().debug()));
  return std::move(*kept);
}

Result<AnyValue> SeriesImpl::get_value(size_t index) const {
  if (index >= len()) {
    return EngineError::out_of_bounds("index {} is out of bounds for sequence of length {}", index, len());
  }
  return get_value_unchecked(index);
}

// The index must be below len(), since nothing is checked here. It is turned into a chunk and a
// row within that chunk; with a single chunk the index already is that row.
AnyValue SeriesImpl::get_value_unchecked(size_t index) const {
  const ChunkVec& chunks = chunk_list();
  size_t c = 0;
  size_t local = index;
  if (chunks.size() > 1) {
    // Walk from the nearer end of the chunk list.
    if (index > len() / 2) {
      // Counts rows from the end, the last row being 1. With chunks of 3, 4 and 2, index 5 gives
      // 4. The last chunk takes off 2, and the middle one then yields row 4 - 2 = 2, the same as 3
      // + 2 from the front.
      size_t from_end = len() - index;
      c = chunks.size();
      while (c > 0) {
        --c;
        const size_t l = chunks[c]->len();
        if (from_end <= l) {
          local = l - from_end;
          break;
        }
        from_end -= l;
      }
    } else {
      // In the same layout, index 3 steps over the first chunk and lands on row 0 of the second.
      // An empty chunk is stepped over too, and the walk stops at the last chunk.
      while (c + 1 < chunks.size() && local >= chunks[c]->len()) {
        local -= chunks[c]->len();
        ++c;
      }
    }
  }
  // The array holds the physical value, so the dtype is passed along to give it its logical
  // meaning, as with an Int32 read as a Date.
  auto v = array_value_to_any_value(*chunks[c], local, dtype());
  if (!v) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", v.error().debug()));
  return std::move(*v);
}

Scalar SeriesImpl::first() const {
  auto v = get_value(0);
  // An empty column fails the bounds test of get_value, and that error becomes a null scalar of
  // the column's type.
  return Scalar(dtype(), v ? std::move(*v) : AnyValue::null());
}

Scalar SeriesImpl::last() const {
  // Tested first because len() - 1 would wrap around to a huge index on an empty column.
  if (is_empty()) return Scalar::null(dtype());
  return Scalar(dtype(), get_value_unchecked(len() - 1));
}

}  // namespace vexil
