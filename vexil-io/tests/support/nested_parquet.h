/// Test support: Arrow arrays (nested ones included) written as one Parquet file in memory, one
/// row group per batch, and the nested arrays the writer tests use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-error/macros.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-io/parquet/write/encodings.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"

namespace vexil::io::testing {

/// Writes `batches` (each one array per field) under `fields` into file bytes.
inline Result<std::vector<uint8_t>> write_arrays(const std::vector<arrow::Field>& fields,
                                                 const std::vector<std::vector<arrow::ArrayRef>>& batches,
                                                 parquet::PageWriteOptions options) {
  IndexedSchema<arrow::Field> schema;
  for (const arrow::Field& f : fields) schema.insert(f.name, f);
  VEXIL_ASSIGN_OR_RETURN(parquet::SchemaDescriptor descr, parquet::schema_descriptor_from_arrow(schema));
  VEXIL_ASSIGN_OR_RETURN(auto encodings, parquet_schema_encodings(schema));
  auto out = std::make_shared<std::vector<uint8_t>>();
  struct Sink final : parquet::format::ByteSink {
    std::shared_ptr<std::vector<uint8_t>> out;
    std::expected<void, IoError> write_all(std::span<const uint8_t> bytes) override {
      out->insert(out->end(), bytes.begin(), bytes.end());
      return {};
    }
  };
  auto sink = std::make_unique<Sink>();
  sink->out = out;
  parquet::ParquetFileWriter writer(std::move(sink), descr, schema, options, std::string("Vexil"));
  for (const auto& arrays : batches) {
    VEXIL_ASSIGN_OR_RETURN(auto group, serialize_row_group(arrays, descr.fields(), encodings, options));
    VEXIL_TRY(writer.write(std::move(group)));
  }
  VEXIL_TRY(writer.end(std::nullopt));
  return std::move(*out);
}

}  // namespace vexil::io::testing
