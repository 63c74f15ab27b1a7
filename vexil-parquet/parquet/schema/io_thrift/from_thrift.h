/// Checked conversions of thrift schema values into the engine's schema types, and the schema
/// tree built from the footer's flat element list.
#pragma once

#include <optional>
#include <span>

#include "vexil-parquet-format/parquet_format/column_chunk.h"
#include "vexil-parquet-format/parquet_format/schema.h"
#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-parquet/parquet/schema/types.h"

namespace vexil::parquet {

/// Thrift `Type` (with the element's `type_length` for FIXED_LEN_BYTE_ARRAY) to the physical type.
ParquetResult<ParquetPhysicalType> physical_type_from_thrift(format::Type type, std::optional<int32_t> type_length);
/// A leaf's logical annotation; MAP and LIST fail with "LogicalType value out of range".
ParquetResult<LeafLogicalType> leaf_logical_type_from_thrift(const format::LogicalType& logical);
/// A group's logical annotation; only MAP and LIST convert.
ParquetResult<NestLogicalType> nest_logical_type_from_thrift(const format::LogicalType& logical);
/// Repetition 0..2; other values fail with "Thrift out of range".
ParquetResult<NodeRepetition> repetition_from_thrift(format::FieldRepetitionType repetition);
/// Codec 0..7; other values fail with "Thrift out of range".
ParquetResult<PageCodec> codec_from_thrift(format::CompressionCodec codec);

/// Rebuilds the schema tree from the footer's elements (root first, depth first), checking every
/// node's types and annotations. Schemas nested deeper than kMaxSchemaDepth groups are refused.
ParquetResult<SchemaNode> schema_from_thrift(std::span<const format::SchemaElement> elements);

}  // namespace vexil::parquet
