/// The column reader entry: flat fields go to the leaf decoder, nested ones to the nested decoder.
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"

#include <unistd.h>

#include "vexil-error/panic.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/leaf.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/nested.h"

namespace vexil::parquet {

namespace {

// Nested layouts; an Unknown type (which has no layout) is left to the leaf dispatch to refuse.
bool is_flat(const arrow::ArrowDataType& dtype) {
  // Has to precede `to_physical_type`, and looks through extension types so that a wrapped Unknown
  // is caught as well.
  if (dtype.strip_extension().is(arrow::ArrowTypeTag::Unknown)) return true;
  using K = arrow::PhysicalType;
  switch (dtype.to_physical_type().type) {
    case K::List:
    case K::FixedSizeList:
    case K::LargeList:
    case K::Struct:
    case K::Union:
    case K::Map:
      return false;
    default:
      return true;
  }
}

}  // namespace

ColumnPages column_pages_new(SharedBytes chunk_bytes, const ColumnChunkMetadata& chunk) {
  return ColumnPages(column_page_reader_from_meta(std::move(chunk_bytes), chunk,
                                                  ColumnPageReader::kNoPageLimit));
}

Result<arrow::ArrayRef> decode_column(std::vector<ColumnPages> columns,
                                      std::vector<const PrimitiveType*> types,
                                      const arrow::Field& field, std::optional<RowFilter> filter) {
  VEXIL_ASSERT(!columns.empty() && columns.size() == types.size(),
               "assertion failed: one page source per leaf type");
  // A nested field needs all its leaves together to rebuild the levels above them, so the whole
  // lists are passed on; of the returned pair only the array is of use at the top level.
  if (!is_flat(field.dtype)) {
    VEXIL_ASSIGN_OR_RETURN(auto decoded, decode_nested_column(columns, types, field, {}, filter));
    return std::move(decoded.second);
  }
  // A flat field has exactly one leaf, so the last entry is also the only one.
  return decode_leaf_column(std::move(columns.back()), *types.back(), field, std::move(filter));
}

namespace {

void (*prefetch_hook)(size_t) = nullptr;

// The system is asked once, on first use; if it reports no positive size, 4096 is used, which
// keeps the step in `prefetch_bytes_l2` above zero so that its loop ends.
size_t memory_page_size() {
  static const size_t page = [] {
    const long p = ::sysconf(_SC_PAGESIZE);
    return p > 0 ? size_t(p) : size_t{4096};
  }();
  return page;
}

}  // namespace

void set_prefetch_hook_for_testing(void (*hook)(size_t offset)) { prefetch_hook = hook; }

void prefetch_bytes_l2(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const size_t step = memory_page_size();
  const auto hint = [&](size_t offset) {
    if (prefetch_hook != nullptr) {
      prefetch_hook(offset);
    } else {
      // The arguments 0 and 2 ask for a read with moderate temporal locality.
      __builtin_prefetch(bytes.data() + offset, 0, 2);
    }
  };
  for (size_t k = 0; k < bytes.size(); k += step) hint(k);
  // The range need not start on a memory page boundary, so the steps can miss its last page. With
  // 4096-byte pages, 10000 bytes starting 4000 into a page get hints at offsets 0, 4096 and 8192,
  // which touch three pages, while the last byte, offset 9999, lies in a fourth.
  hint(bytes.size() - 1);
}

Result<arrow::ArrayRef> decode_field_from_chunks(std::vector<ChunkBytes> chunks,
                                                 const arrow::Field& field,
                                                 std::optional<RowFilter> filter,
                                                 uint64_t num_rows,
                                                 std::optional<std::pair<size_t, size_t>> row_group) {
  VEXIL_ASSERT(!chunks.empty(), "assertion failed: a field has at least one leaf column");
  const bool flat = is_flat(field.dtype);
  // Only flat columns have one value per row; a repeated leaf may hold more values than rows. The
  // sign is tested first because a negative count would turn into a huge number in the cast.
  if (flat && (chunks.back().first->num_values() < 0 ||
               uint64_t(chunks.back().first->num_values()) != num_rows)) {
    return parquet_error_to_engine_error(ParquetFormatError::out_of_spec(fmt::format(
        "The column chunk of {} holds {} values for {} rows", field.name.view(),
        chunks.back().first->num_values(), num_rows)));
  }
  // Rows the filter keeps among the row group's rows (a shorter mask keeps none past its end).
  uint64_t expected = num_rows;
  // Counted here because the filter is moved into `decode_column` below. For 100 rows and a mask
  // of 80 bits, `cut` is 80 and the set bits among those 80 are expected; other filters are cut at
  // `num_rows`.
  if (filter) {
    uint64_t cut = num_rows;
    if (const auto* m = std::get_if<RowMask>(&*filter)) cut = std::min<uint64_t>(cut, m->mask.len());
    expected = row_filter_count(*split_row_filter(filter, cut).first);
  }
  std::vector<ColumnPages> columns;
  std::vector<const PrimitiveType*> types;
  columns.reserve(chunks.size());
  types.reserve(chunks.size());
  // The hint comes before the bytes are moved into their page source. `types` points into the
  // metadata, which therefore has to outlive the decoding.
  for (auto& [meta, bytes] : chunks) {
    prefetch_bytes_l2(bytes.bytes());
    columns.push_back(column_pages_new(std::move(bytes), *meta));
    types.push_back(&meta->descriptor().descriptor.primitive_type);
  }
  Result<arrow::ArrayRef> decoded = decode_column(std::move(columns), std::move(types), field, std::move(filter));
  // Only errors with the out-of-range prefix gain the row group, shown counting from one: position
  // 0 of 4 reads "in row group 1 of 4". Others are returned unchanged by the macro below.
  if (!decoded && row_group && decoded.error().kind() == ErrorKind::ComputeError &&
      decoded.error().message().starts_with(kValueOutOfRangePrefix)) {
    return EngineError::compute("{}, in row group {} of {}", decoded.error().message(), row_group->first + 1,
                                row_group->second);
  }
  VEXIL_ASSIGN_OR_RETURN(auto array, std::move(decoded));
  // The pages may yield a different number of rows than the metadata promised; for nested fields
  // this is the only comparison with `num_rows` made here.
  if (array->len() != expected) {
    return parquet_error_to_engine_error(ParquetFormatError::out_of_spec(fmt::format(
        "The pages of column {} hold {} of its {} rows", field.name.view(), array->len(),
        expected)));
  }
  return array;
}

}  // namespace vexil::parquet
