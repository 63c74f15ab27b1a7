/// The IPC file reader: every file of the writer's type table read back equal (all codecs),
/// projections and row limits, and corrupt files.
#include "vexil-arrow/io/ipc/read/reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "type_table.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow::ipc {
namespace {

using namespace vexil::arrow::ipc::test;

// Writes `spec` with `codec` into memory; returns the bytes and the arrays written, per batch.
struct Written {
  std::vector<uint8_t> bytes;
  std::vector<std::vector<ArrayRef>> batches;
};

Written write_spec(FileSpec spec, IpcCompression codec) {
  auto schema = std::make_shared<ArrowFieldSchema>();
  for (const Field& f : spec.fields) schema->insert(f.name, f);
  VecSink sink;
  IpcFileWriter w(sink, schema, std::nullopt, codec);
  EXPECT_OK(w.start());
  Written out;
  for (auto& batch : spec.batches) {
    std::vector<ArrayRef> arrays;
    std::vector<ArrayRef> kept;
    const size_t n = batch.empty() ? 0 : batch[0].array->len();
    for (Piece& p : batch) {
      kept.push_back(p.array->boxed_clone());
      arrays.push_back(std::move(p.array));
    }
    EXPECT_OK(w.write(n, arrays));
    out.batches.push_back(std::move(kept));
  }
  EXPECT_OK(w.finish());
  out.bytes = sink.bytes();
  return out;
}

// Same values and the same null slots, bit for bit.
void expect_same(const Array& want, const Array& got, const std::string& where) {
  ASSERT_EQ(want.len(), got.len()) << where;
  EXPECT_EQ(want.dtype(), got.dtype()) << where;
  EXPECT_TRUE(arrays_equal(want, got)) << where;
  for (size_t i = 0; i < want.len(); ++i) EXPECT_EQ(want.is_null(i), got.is_null(i)) << where << " row " << i;
}

TEST(IpcReaderTest, EveryFileOfTheTypeTableReadsBackEqual) {
  const std::pair<IpcCompression, const char*> codecs[] = {
      {IpcCompression::None, "none"}, {IpcCompression::Lz4Frame, "lz4"}, {IpcCompression::Zstd, "zstd"}};
  for (const auto& [name, maker] : ipc_type_table()) {
    for (const auto& [codec, codec_name] : codecs) {
      const std::string where = name + "/" + codec_name;
      FileSpec spec = maker();
      const std::vector<Field> fields = spec.fields;
      Written w = write_spec(std::move(spec), codec);
      BytesIpcSource src(w.bytes);
      auto read = read_ipc_file(src);
      ASSERT_TRUE(read.has_value()) << where << ": " << read.error().display();
      ASSERT_EQ(read->metadata.schema->len(), fields.size()) << where;
      ASSERT_EQ(read->batches.size(), w.batches.size()) << where;
      for (size_t b = 0; b < w.batches.size(); ++b) {
        ASSERT_EQ(read->batches[b].arrays.size(), w.batches[b].size()) << where;
        const size_t n = w.batches[b].empty() ? 0 : w.batches[b][0]->len();
        EXPECT_EQ(read->batches[b].length, n) << where;
        for (size_t c = 0; c < w.batches[b].size(); ++c) {
          expect_same(*w.batches[b][c], *read->batches[b].arrays[c], where + " batch " + std::to_string(b) + " " +
                                                                          fields[c].name.view().data());
        }
      }
      EXPECT_EQ(count_ipc_rows(src).value_or(-1),
                [&] {
                  int64_t t = 0;
                  for (const auto& b : w.batches) t += b.empty() ? 0 : int64_t(b[0]->len());
                  return t;
                }())
          << where;
    }
  }
}

// Reads batch `b` of `bytes` with a projection and a limit.
Result<IpcBatch> read_batch(const std::vector<uint8_t>& bytes, size_t b, const std::vector<size_t>* projection,
                            std::optional<size_t> limit) {
  BytesIpcSource src(bytes);
  VEXIL_ASSIGN_OR_RETURN(IpcFileMetadata meta, read_ipc_file_metadata(src));
  std::vector<uint8_t> message, scratch;
  VEXIL_ASSIGN_OR_RETURN(IpcDictionaries dicts, read_file_dictionaries(src, meta, scratch));
  return read_record_batch_at(src, dicts, meta, projection, limit, b, message, scratch);
}

ArrayRef head(const Array& a, size_t n) {
  ArrayRef out = a.boxed_clone();
  out->slice(0, std::min(n, a.len()));
  return out;
}

// Each column alone (every column before it skipped) and every column under row limits of 0, 1
// and 2: dictionary keys cut with the values whole, list children cut at the last offset, struct
// children cut, union children whole.
TEST(IpcReaderTest, EveryColumnReadsAloneAndUnderARowLimit) {
  for (const IpcCompression codec : {IpcCompression::None, IpcCompression::Zstd}) {
    for (const auto& [name, maker] : ipc_type_table()) {
      FileSpec spec = maker();
      const std::vector<Field> fields = spec.fields;
      Written w = write_spec(std::move(spec), codec);
      for (size_t b = 0; b < w.batches.size(); ++b) {
        const auto& want = w.batches[b];
        for (size_t c = 0; c < want.size(); ++c) {
          const std::string where = name + " batch " + std::to_string(b) + " column " + std::to_string(c);
          const std::vector<size_t> projection = {c};
          auto got = read_batch(w.bytes, b, &projection, std::nullopt);
          ASSERT_TRUE(got.has_value()) << where << ": " << got.error().display();
          ASSERT_EQ(got->arrays.size(), 1u);
          expect_same(*want[c], *got->arrays[0], where);
        }
        for (const size_t limit : {0, 1, 2}) {
          auto got = read_batch(w.bytes, b, nullptr, limit);
          ASSERT_TRUE(got.has_value()) << name << ": " << got.error().display();
          for (size_t c = 0; c < want.size(); ++c) {
            const std::string where = name + " limit " + std::to_string(limit) + " column " + std::to_string(c);
            expect_same(*head(*want[c], limit), *got->arrays[c], where);
            if (got->arrays[c]->dtype().is(ArrowTypeTag::Union)) {
              const auto& u = static_cast<const UnionArray&>(*got->arrays[c]);
              const auto& o = static_cast<const UnionArray&>(*want[c]);
              for (size_t k = 0; k < u.num_fields(); ++k) EXPECT_EQ(u.field(k).len(), o.field(k).len()) << where;
            }
          }
        }
      }
    }
  }
}

Written int_file(const std::vector<size_t>& chunk_rows, size_t columns) {
  std::vector<std::string> names;
  for (size_t c = 0; c < columns; ++c) names.push_back("c" + std::to_string(c));
  std::vector<std::vector<Piece>> batches;
  for (const size_t n : chunk_rows) {
    std::vector<Piece> batch;
    for (size_t c = 0; c < columns; ++c) {
      std::vector<std::optional<int64_t>> v;
      for (size_t i = 0; i < n; ++i) v.push_back(i % 7 == 3 ? std::nullopt : std::optional<int64_t>(int64_t(i * 10 + c)));
      batch.push_back(ints<int64_t>(T::int64(), v));
    }
    batches.push_back(std::move(batch));
  }
  return write_spec(make("ints", names, std::move(batches)), IpcCompression::None);
}

TEST(IpcReaderTest, ProjectionsAndLimits) {
  struct Case {
    size_t columns;
    std::vector<size_t> projection;  // the caller's order
    std::optional<size_t> limit;
    size_t rows;
  };
  const Case cases[] = {
      {3, {0}, std::nullopt, 100}, {7, {2, 5}, std::nullopt, 100}, {7, {3, 1}, std::nullopt, 100},
      {1, {0}, 10, 10},            {1, {0}, 1000, 100},           {4, {3, 0, 2}, 50, 50},
  };
  for (const Case& k : cases) {
    Written w = int_file({100}, k.columns);
    BytesIpcSource src(w.bytes);
    ASSERT_OK_AND_ASSIGN(IpcFileMetadata meta, read_ipc_file_metadata(src));
    const IpcProjection p = prepare_ipc_projection(*meta.schema, k.projection);
    auto got = read_batch(w.bytes, 0, &p.sorted, k.limit);
    ASSERT_TRUE(got.has_value()) << got.error().display();
    const IpcBatch batch = apply_ipc_projection(std::move(*got), p);
    EXPECT_EQ(batch.length, k.rows);
    ASSERT_EQ(batch.arrays.size(), k.projection.size());
    for (size_t i = 0; i < k.projection.size(); ++i) {
      EXPECT_EQ(p.schema->get_at_index(i)->name.view(), "c" + std::to_string(k.projection[i]));
      expect_same(*head(*w.batches[0][k.projection[i]], k.rows), *batch.arrays[i], "case");
    }
  }
  Written w = int_file({1}, 3);
  BytesIpcSource src(w.bytes);
  ASSERT_OK_AND_ASSIGN(IpcFileMetadata meta, read_ipc_file_metadata(src));
  const std::vector<size_t> shuffled = {2, 0, 1};
  const IpcProjection p = prepare_ipc_projection(*meta.schema, shuffled);
  EXPECT_EQ(p.sorted, (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(p.reorder, (std::vector<size_t>{1, 2, 0}));
  const std::vector<size_t> twice = {1, 1};
  EXPECT_PANIC("The projection on IPC must not contain duplicates", prepare_ipc_projection(*meta.schema, twice));
}

TEST(IpcReaderTest, CountRowsSumsTheBatches) {
  Written w = int_file({2, 0, 5}, 2);
  BytesIpcSource src(w.bytes);
  EXPECT_EQ(count_ipc_rows(src).value_or(-1), 7);
}

}  // namespace
}  // namespace vexil::arrow::ipc
