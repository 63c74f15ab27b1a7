// Decoding of a nested Parquet column (LIST<BIGINT>) and the writer's level iterator.
#include <benchmark/benchmark.h>

#include <vector>

#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/arrow/write/nested/dremel.h"
#include "vexil-parquet/parquet/arrow/write/nested/nested.h"
#include "vexil-parquet/parquet/arrow/write/pages.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"
#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/encoder.h"
#include "vexil-parquet/parquet/page/reader.h"

namespace {

using namespace vexil;
using namespace vexil::parquet;

// Exercises both directions of nested Parquet data on the same shape, one million lists of ten
// integers. For reading, ListChunk assembles the bytes of a column chunk by hand, and
// decode_column turns its pages back into an Arrow array. For writing, an in-memory list array is
// reduced to Dremel steps, and the iterator over them is drained. Both inputs are made before the
// timed loops.
constexpr uint64_t kRows = 1'000'000;
constexpr uint64_t kPerRow = 10;
constexpr uint64_t kRowsPerPage = 20'000;

// An optional list of optional BIGINT, every row 10 values, uncompressed V1 plain pages of
// 20,000 rows.
struct ListChunk {
  // The page reader only borrows these bytes, so the chunk must outlive the readers made over it.
  std::vector<uint8_t> bytes;
  Descriptor descr;
  // The descriptor's 3 and 1 are the highest definition and repetition levels: optional list,
  // repeated entry and optional element add one definition level each, and the single repeated
  // node adds one repetition level.
  ListChunk()
      : descr{PrimitiveType::try_new("element", NodeRepetition::Optional, std::nullopt, std::nullopt,
                                     ParquetPhysicalType{ParquetPhysicalType::Kind::Int64, 0}, std::nullopt)
                  .value(),
              3, 1} {
    const uint64_t n = kRowsPerPage * kPerRow;
    // Definition level 3 marks a value that is present; repetition level 1 continues the current
    // list.
    std::vector<uint32_t> rep(n, 1), def(n, 3);
    // Level 0 opens a new row, so a row reads 0 followed by nine 1s.
    for (uint64_t r = 0; r < kRowsPerPage; ++r) rep[r * kPerRow] = 0;
    std::vector<uint8_t> rep_bytes, def_bytes;
    // The last argument is the bit width: one bit holds repetition levels 0 and 1, two bits hold
    // definition levels up to 3.
    hybrid_rle_encode_u32(rep_bytes, rep, 1);
    hybrid_rle_encode_u32(def_bytes, def, 2);
    // Each of the 50 pages holds whole rows with identical levels, so the level bytes encoded once
    // above serve them all.
    for (uint64_t p = 0; p < kRows / kRowsPerPage; ++p) {
      std::vector<uint8_t> payload;
      // A V1 data page puts repetition levels before definition levels, each behind a 4-byte
      // length, and the values after both.
      for (const auto* l : {&rep_bytes, &def_bytes}) {
        const uint32_t len = uint32_t(l->size());
        payload.insert(payload.end(), reinterpret_cast<const uint8_t*>(&len), reinterpret_cast<const uint8_t*>(&len) + 4);
        payload.insert(payload.end(), l->begin(), l->end());
      }
      for (uint64_t i = 0; i < n; ++i) {
        // Values run on across pages: page 1 starts at 200,000.
        const int64_t v = int64_t(p * n + i);
        payload.insert(payload.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 8);
      }
      format::PageHeader h;
      h.type_ = format::PageType::DATA_PAGE;
      h.uncompressed_page_size = int32_t(payload.size());
      h.compressed_page_size = int32_t(payload.size());
      // The count is of level entries, 200,000 per page, not of the 20,000 rows.
      h.data_page_header = format::DataPageHeader{int32_t(n), format::Encoding::PLAIN, format::Encoding::RLE,
                                                  format::Encoding::RLE, {}};
      format::VecSink sink(bytes);
      // The encoder appends the header to `bytes` through the sink, so the payload can only be
      // added afterwards.
      format::CompactEncoder enc(sink);
      (void)format::write_page_header(h, enc);
      bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
  }
};

void BM_DecodeListOfBigint(benchmark::State& state) {
  static const ListChunk c;
  const arrow::Field field("c", arrow::ArrowDataType::large_list(arrow::Field("element", arrow::ArrowDataType::int64(), true)),
                           true);
  for (auto _ : state) {
    std::vector<ColumnPages> cols;
    // The chunk's value count covers all pages, 10,000,000 entries.
    cols.push_back(ColumnPages(ColumnPageReader(SharedBytes::borrowed(c.bytes),
                                                PageReadMeta{int64_t(kRows * kPerRow), PageCodec::Uncompressed, c.descr})));
    auto a = decode_column(std::move(cols), {&c.descr.primitive_type}, field, std::nullopt);
    if (!a || (*a)->len() != kRows) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kRows));
}
BENCHMARK(BM_DecodeListOfBigint)->Unit(benchmark::kMillisecond);

// The level pairs of a LargeList<Int64> of 1e6 rows of 10 values; argument 1 makes every 7th
// value and every 11th list null.
void BM_DremelLevelIter(benchmark::State& state) {
  const bool nulls = state.range(0) != 0;
  arrow::Vec<int64_t> values;
  arrow::EditableBitmap vv, lv;
  for (uint64_t i = 0; i < kRows * kPerRow; ++i) {
    values.push_back(int64_t(i));
    // A set bit means valid, so with nulls on, values 0, 7, 14 and so on are null.
    vv.push(!nulls || i % 7 != 0);
  }
  arrow::Vec<int64_t> offsets;
  for (uint64_t r = 0; r <= kRows; ++r) offsets.push_back(int64_t(r * kPerRow));
  // Rows 0, 11, 22 and so on become null, yet their offsets still span ten values.
  for (uint64_t r = 0; r < kRows; ++r) lv.push(!nulls || r % 11 != 0);
  auto child = arrow::PrimitiveArray<int64_t>::try_new(arrow::ArrowDataType::int64(), std::move(values),
                                                        nulls ? std::optional(std::move(vv).freeze()) : std::nullopt)
                   .value()
                   .boxed_clone();
  auto list = arrow::ListArray<int64_t>::try_new(
                  arrow::ArrowDataType::large_list(arrow::Field("item", arrow::ArrowDataType::int64(), true)),
                  arrow::OffsetsBuffer<int64_t>::try_from_buffer(std::move(offsets)).value(), std::move(child),
                  nulls ? std::optional(std::move(lv).freeze()) : std::nullopt)
                  .value();
  const SchemaNode node = arrow_field_to_schema_node(arrow::Field("c", list.dtype(), true)).value();
  const std::vector<Nesting> nestings = nesting_descriptions(list, node).value();
  // The array has a single leaf column, so the first nesting is the only one needed.
  const std::vector<DremelStep> steps = nesting_dremel_steps(nestings.front());
  // Pairs are counted while draining, since a null list takes one pair in Dremel encoding instead
  // of ten.
  uint64_t pairs = 0;
  for (auto _ : state) {
    DremelLevelIter it(steps);
    uint64_t sum = 0;
    while (auto p = it.next()) {
      // Summing the levels gives each pair a use, so the loop cannot be optimised away.
      sum += p->def;
      ++pairs;
    }
    benchmark::DoNotOptimize(sum);
  }
  // `pairs` already adds up over the iterations, so it is not multiplied by their count.
  state.SetItemsProcessed(int64_t(pairs));
}
BENCHMARK(BM_DremelLevelIter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
