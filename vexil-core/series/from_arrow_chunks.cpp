/// Arrow chunks to engine chunks and DataTypes.
#include "vexil-core/series/from_arrow_chunks.h"

#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-error/macros.h"

namespace vexil {

Result<arrow::ArrowDataType> chunks_common_arrow_type(const ChunkVec& chunks) {
  if (chunks.empty()) return EngineError::no_data("expected at least one array-ref");
  const arrow::ArrowDataType& first = chunks[0]->dtype();
  for (size_t i = 1; i < chunks.size(); ++i) {
    if (!(chunks[i]->dtype() == first)) {
      return EngineError::compute("cannot create series from multiple arrays with different types");
    }
  }
  return first;
}

Result<std::pair<ChunkVec, DataType>> arrow_chunks_to_physical(ChunkVec chunks,
                                                               const arrow::FieldMetadata* metadata) {
  VEXIL_ENSURE(!chunks.empty(), NoData, "expected at least one array-ref");
  const arrow::ArrowDataType type = chunks[0]->dtype();
  switch (type.tag()) {
    using Tag = arrow::ArrowTypeTag;
    case Tag::Timestamp:
    case Tag::Date32:
    case Tag::Date64:
    case Tag::Time32:
    case Tag::Time64:
    case Tag::Duration:
    case Tag::Decimal:
    case Tag::Binary:
    case Tag::FixedSizeBinary:
    case Tag::LargeBinary:
    case Tag::Utf8:
    case Tag::LargeUtf8:
    case Tag::List:
    case Tag::LargeList:
    case Tag::Dictionary:
      // These need the array cast kernels and the logical and List columns, which arrive with their layers.
      return EngineError::invalid_operation("converting Arrow chunks of type {} is not built yet", type.debug());
    case Tag::Struct:
      return EngineError::invalid_operation("activate 'dtype-struct, ' feature");
    default:
      break;
  }
  VEXIL_ASSIGN_OR_RETURN(DataType dtype, dtype_from_arrow_type(type, true, metadata));
  return std::pair<ChunkVec, DataType>(std::move(chunks), std::move(dtype));
}

Series null_series_from_chunks(NameStr name, const ChunkVec& chunks) {
  size_t length = 0;
  for (const auto& c : chunks) length += c->len();
  return series_new_null(std::move(name), length);
}

}  // namespace vexil
