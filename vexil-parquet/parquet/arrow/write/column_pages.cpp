/// Choosing a leaf's writer and cutting it into pages.
#include "vexil-parquet/parquet/arrow/write/column_pages.h"

#include <cmath>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/compute/aggregate/memory.h"
#include "vexil-parquet/parquet/arrow/write/dictionary.h"
#include "vexil-parquet/parquet/arrow/write/flat.h"
#include "vexil-parquet/parquet/arrow/write/nested/nested.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"

namespace vexil::parquet {

namespace {

// Pages of a plain leaf, encoded one range of rows per step; an error item does not end the stream.
class PlainPageStream final : public PageStream {
 public:
  // `rows_per_page` must not be 0, as it divides here; the function of that name returns at least
  // 1. The page count rounds up: 10 rows at 4 per page make 3 pages.
  PlainPageStream(arrow::ArrayRef leaf, Nesting nesting, PrimitiveType type, PageWriteOptions options,
                  Encoding encoding, uint64_t rows_per_page, uint64_t rows)
      : leaf_(std::move(leaf)),
        nesting_(std::move(nesting)),
        type_(std::move(type)),
        options_(options),
        encoding_(encoding),
        rows_per_page_(rows_per_page),
        rows_(rows),
        pages_left_(rows == 0 ? 0 : (rows + rows_per_page - 1) / rows_per_page) {}

  std::optional<Result<ExpandedPage>> next() override {
    if (pages_left_ == 0) return std::nullopt;
    const uint64_t offset = next_row_;
    // The position moves on before encoding, so a page that fails is not tried again and the next
    // call goes to the following range.
    next_row_ += rows_per_page_;
    --pages_left_;
    // The last page takes what is left: with 10 rows at 4 per page, the third starts at row 8 and
    // holds 2.
    const uint64_t length = std::min(rows_per_page_, rows_ - offset);
    return encode_page_range(offset, length);
  }
  size_t remaining() const override { return size_t(pages_left_); }

 private:
  Result<ExpandedPage> encode_page_range(uint64_t offset, uint64_t length) {
    // Slicing changes the array and the nesting in place, so both are copied for each page; the
    // members must keep describing the whole column for later offsets.
    arrow::ArrayRef slice = leaf_->boxed_clone();
    Nesting nesting = nesting_;
    slice_nesting_and_leaf(*slice, nesting, size_t(offset), size_t(length));
    // A single level means a flat leaf. The nested writer is not given `encoding_`, so the
    // requested encoding has effect only on flat pages.
    if (nesting.size() != 1) return encode_nested_page(*slice, type_, nesting, options_);
    return encode_flat_page(*slice, type_, options_, encoding_);
  }

  arrow::ArrayRef leaf_;
  Nesting nesting_;
  PrimitiveType type_;
  PageWriteOptions options_;
  Encoding encoding_;
  uint64_t rows_per_page_;
  uint64_t rows_;
  // While pages are left this stays below `rows_`, which keeps the subtraction in `next` from
  // wrapping.
  uint64_t next_row_ = 0;
  uint64_t pages_left_;
};

}  // namespace

// Divides the byte limit by the estimated row width plus one: 1000 bytes in 100 rows give 10 per
// row, so a limit of 1100 yields 1100 / 11 = 100 rows.
uint64_t rows_per_page(uint64_t estimated_bytes, uint64_t rows, uint64_t limit) {
  uint64_t bytes_per_row = 0;
  if (rows != 0) {
    const double q = std::trunc(double(estimated_bytes) / double(rows));
    // Converting a double beyond the range of uint64_t is undefined, so such a quotient is capped
    // first.
    bytes_per_row = q >= 18446744073709551615.0 ? UINT64_MAX : uint64_t(q);
  }
  // The added one keeps the divisor from being 0 when rows average under a byte; at UINT64_MAX it
  // is left off because the sum would wrap to 0.
  const uint64_t divisor = bytes_per_row == UINT64_MAX ? UINT64_MAX : bytes_per_row + 1;
  // A row wider than the limit still gets a page of its own.
  return std::max<uint64_t>(limit / divisor, 1);
}

Result<PageStreamRef> encode_column_pages(const arrow::Array& leaf, PrimitiveType primitive_type,
                                          const Nesting& nesting, const PageWriteOptions& options, Encoding encoding) {
  // A nested leaf's validity is inherited from its ancestors: a required leaf is refused only for
  // nulls of its own.
  const auto& own = std::get<PrimitiveLevel>(nesting.back());
  // For a flat leaf the array's own null count decides. For a nested one only the validity in the
  // last level counts, and none there means no nulls of its own. The last level must be a
  // PrimitiveLevel, or the `std::get` above throws.
  const size_t own_nulls = nesting.size() == 1 ? leaf.null_count() : (own.validity ? own.validity->unset_bits() : 0);
  if (!leaf_is_optional(primitive_type) && own_nulls > 0) {
    return EngineError::compute("required column {} contains nulls", primitive_type.field_info.name.view());
  }
  const arrow::ArrowDataType& dtype = leaf.dtype().strip_extension();
  // Dictionary arrays go to their own writer whatever the encoding, with the key type resolved
  // here to pick the template instance.
  if (dtype.is(arrow::ArrowTypeTag::Dictionary)) {
    return arrow::visit_dictionary_key(dtype.dictionary_key(), [&]<class K>(std::type_identity<K>) {
      return dictionary_array_to_pages<K>(arrow::array_cast<arrow::DictionaryArray<K>>(leaf), std::move(primitive_type),
                                          nesting, options, encoding);
    });
  }
  if (encoding == Encoding::RleDictionary) {
    // Only a flat leaf is tried. `primitive_type` is passed without a move because the plain path
    // below still needs it when no dictionary pages come back.
    if (std::holds_alternative<PrimitiveLevel>(nesting.front())) {
      if (auto pages = plain_array_to_dictionary_pages(leaf, nesting, primitive_type, options)) return std::move(*pages);
    }
    // A nested leaf, or a flat one that got no dictionary pages, is written as Plain.
    encoding = Encoding::Plain;
  }
  // Rows are entries of the outermost level, not leaf values: 3 lists holding 100 values are 3
  // rows, and the width estimate spreads the leaf's bytes over those 3.
  const uint64_t rows = nesting_level_entries(nesting.front());
  const uint64_t per_page = rows_per_page(arrow::array_estimated_bytes(leaf), rows, options.page_size_limit());
  // Nothing is encoded yet, so encoding errors appear as items of the stream and not in this
  // result.
  return PageStreamRef(std::make_unique<PlainPageStream>(leaf.boxed_clone(), nesting, std::move(primitive_type),
                                                         options, encoding, per_page, rows));
}

Result<std::vector<PageStreamRef>> array_to_column_pages(const arrow::Array& array, const SchemaNode& node,
                                                          const PageWriteOptions& options,
                                                          const std::vector<Encoding>& encodings) {
  // Nestings, types, leaves and encodings are matched purely by position, so all four must list
  // the columns in the same order.
  VEXIL_ASSIGN_OR_RETURN(std::vector<Nesting> nestings, nesting_descriptions(array, node));
  std::vector<PrimitiveType> types = leaf_schema_nodes(node);
  std::vector<arrow::ArrayRef> leaves;
  leaf_arrays(array, leaves);
  // The nesting descriptions cover the fields a struct array shares with its node; the leaf
  // arrays every child.
  if (leaves.size() != types.size() || nestings.size() != types.size() || encodings.size() != types.size()) {
    return EngineError::invalid_operation(
        "the array does not fit its Parquet schema: {} leaf arrays, {} nesting descriptions and {} encodings for {} "
        "columns",
        leaves.size(), nestings.size(), encodings.size(), types.size());
  }
  std::vector<PageStreamRef> out;
  out.reserve(leaves.size());
  // The first column that is refused ends the call, and the streams already built are dropped with
  // `out`.
  for (size_t i = 0; i < leaves.size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(PageStreamRef s,
                           encode_column_pages(*leaves[i], std::move(types[i]), nestings[i], options, encodings[i]));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace vexil::parquet
