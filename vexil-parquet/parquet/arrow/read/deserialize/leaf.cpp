/// The flat leaf dispatch and the Null column reader.
#include "vexil-parquet/parquet/arrow/read/deserialize/leaf.h"

#include "vexil-parquet/parquet/arrow/read/deserialize/flat_chunk_inl.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/leaf_dispatch_inl.h"

namespace vexil::parquet {

namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;

Result<arrow::ArrayRef> dispatch(ColumnPages& pages, const PrimitiveType& leaf, const arrow::Field& field,
                                 std::optional<RowFilter> filter) {
  return dispatch_leaf_decoder(leaf, field.dtype, [&](auto decoder) -> Result<arrow::ArrayRef> {
    return decode_flat_chunk(pages, decoder, field.dtype, std::move(filter));
  });
}

}  // namespace

Result<arrow::ArrayRef> decode_null_column(ColumnPages pages, const ArrowDataType& dtype,
                                           std::optional<RowFilter> filter) {
  const auto count = [&]() -> ParquetResult<uint64_t> {
    VEXIL_PARQUET_TRY(next_dict_page_expanded(pages.reader));
    const int64_t total = pages.reader.total_num_values();
    if (total < 0) return parquet_error_from_int_conversion();
    const uint64_t budget = row_filter_count_capped(filter, uint64_t(total));
    uint64_t rows = 0;
    while (rows < budget) {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(auto raw, page_reader_next(pages.reader));
      if (!raw) break;
      VEXIL_PARQUET_ASSIGN_OR_RETURN(const uint64_t n, page_num_values(raw->header));
      auto [head, rest] = detail::split_for_page(filter, n);
      filter = std::move(rest);
      rows += head ? row_filter_count(*head) : n;
    }
    return std::min(rows, budget);
  };
  VEXIL_ASSIGN_OR_RETURN(const uint64_t rows, to_engine_result(count()));
  VEXIL_ASSIGN_OR_RETURN(auto array, arrow::NullArray::try_new(dtype, rows));
  return arrow::ArrayRef(std::make_unique<arrow::NullArray>(std::move(array)));
}

Result<arrow::ArrayRef> decode_leaf_column(ColumnPages pages, const PrimitiveType& leaf,
                                           const arrow::Field& field,
                                           std::optional<RowFilter> filter) {
  const ArrowDataType& target = field.dtype.strip_extension();
  if (target.is(ArrowTypeTag::Null)) return decode_null_column(std::move(pages), field.dtype, std::move(filter));
  if (target.is(ArrowTypeTag::Dictionary)) return detail::leaf_not_built("dictionary and categorical columns");
  // A flat field is one top-level leaf: levels above 1 mean the file's tree does not match it.
  const Descriptor& descr = pages.reader.descriptor();
  if (descr.max_rep_level > 0 || descr.max_def_level > 1) {
    return EngineError::compute("cannot read the nested parquet column {} as {}",
                                leaf.field_info.name.view(), target.debug());
  }
  return dispatch(pages, leaf, field, std::move(filter));
}

}  // namespace vexil::parquet
