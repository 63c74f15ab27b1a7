/// The IPC file read into a frame: files of the batched writer read back, row limits over
/// batches, row indexes, empty projections, columns by name, rechunking, the cached footer.
#include "vexil-io/ipc/file_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/frame/stack.h"
#include "vexil-core/series/series.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-arrow/io/ipc/write/file_writer.h"
#include "vexil-io/ipc/batched_writer.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

// Writes frames to temporary IPC files, reads them back through IpcReader and compares the result
// with the source frame or with literal values. frame_of builds the source with one chunk per
// entry; its row counter runs on across chunks, so a row taken from the wrong batch shows up, and
// every fifth integer is null. TempIpc writes such a frame and hands out readers. A test sets
// options on a reader and then moves it into ipc_reader_finish, so each read needs its own. Types
// the frames do not cover are written as plain arrays instead.
DataFrame frame_of(const std::vector<size_t>& chunk_rows) {
  DataFrame out;
  size_t k = 0;
  for (size_t n : chunk_rows) {
    std::vector<std::optional<int64_t>> a;
    std::vector<std::optional<std::string_view>> s;
    for (size_t i = 0; i < n; ++i, ++k) {
      a.push_back(k % 5 == 4 ? std::nullopt : std::optional<int64_t>(int64_t(k)));
      s.push_back(k % 3 == 0 ? "three" : "other value");
    }
    auto piece = frame_new({Column(wrap_column_as_series(Int64Column::from_options(NameStr("a"), a))),
                            Column(wrap_column_as_series(StringColumn::from_options(NameStr("s"), s)))});
    EXPECT_TRUE(piece.has_value());
    if (out.width() == 0) {
      out = std::move(*piece);
    } else {
      frame_vstack_owned_unchecked(out, std::move(*piece));
    }
  }
  return out;
}

// A file written by the batched writer, removed with the value.
struct TempIpc {
  std::string path;
  // Writes the whole frame and finishes the file before any reader is handed out. The frame's
  // chunks become the file's record batches, which the tests on limits and chunk counts rely on.
  explicit TempIpc(const DataFrame& frame) {
    char p[] = "/tmp/vexil_ipc_read_XXXXXX";
    const int fd = mkstemp(p);
    // mkstemp replaces the X characters in p, so the name is copied only after the call.
    path = p;
    // Compression matters beyond file size: the memory-mapped case below expects its fallback
    // because these batches are compressed.
    IpcWriterSettings settings{File(fd), nullptr, kNewestCompatLevel, arrow::ipc::IpcCompression::Zstd};
    auto w = ipc_batched_writer_new(std::move(settings), *frame.schema());
    EXPECT_TRUE(w.has_value());
    EXPECT_OK(ipc_write_frame(*w, frame));
    EXPECT_OK(w->finish());
  }
  ~TempIpc() { ::unlink(path.c_str()); }
  // Opens the path anew on each call, so readers do not share a file handle. The file must still
  // exist, which ties the calls to the lifetime of this value.
  IpcReader reader() const {
    IpcReader r;
    auto f = open_file(path);
    EXPECT_TRUE(f.has_value());
    r.file = std::move(*f);
    return r;
  }
};

// Compares column c of f with column wc of want, where row i is matched with row i + offset. Only
// the rows of f are walked, so a column that is too short passes here and callers must check the
// height themselves.
void expect_column(const DataFrame& f, size_t c, const DataFrame& want, size_t wc, size_t offset = 0) {
  const Series& got = f.columns()[c].materialized_series();
  const Series& exp = want.columns()[wc].materialized_series();
  // A failed ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(got.dtype(), exp.dtype());
  for (size_t i = 0; i < got.len(); ++i) {
    // The comparison has to count two nulls as equal, since column a holds nulls, the first at row
    // 4.
    EXPECT_TRUE(any_value_eq_missing(got.get_value_unchecked(i), exp.get_value_unchecked(i + offset))) << "row " << i;
  }
}

// Limits and column choices are combined over two batches of 100 rows. want_columns gives, for
// each column read, its position in the source frame: asking for s, then a expects {1, 0}, so the
// requested order is kept. A limit of 1000 exceeds the 200 rows and yields just those.
TEST(IpcFileReaderTest, FramesReadBackWithLimitsAndProjections) {
  const DataFrame frame = frame_of({100, 100});
  TempIpc file(frame);
  struct Case {
    std::optional<size_t> n_rows;
    std::optional<std::vector<std::string>> columns;
    size_t height;
    std::vector<size_t> want_columns;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 200, {0, 1}},
      {150, std::nullopt, 150, {0, 1}},  // the second batch is read with a limit of 50
      {5, std::vector<std::string>{"s", "a"}, 5, {1, 0}},
      {1000, std::vector<std::string>{"s"}, 200, {1}},
  };
  for (const Case& k : cases) {
    IpcReader r = file.reader();
    r.n_rows = k.n_rows;
    r.columns = k.columns;
    ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(r)));
    EXPECT_EQ(got.height(), k.height);
    ASSERT_EQ(got.width(), k.want_columns.size());
    for (size_t c = 0; c < k.want_columns.size(); ++c) expect_column(got, c, frame, k.want_columns[c]);
  }
  // One unknown name fails the whole read, even though a exists. The projection below does the
  // same by index: a schema of two fields accepts 0 and 1, so 2 is the first index out of range.
  IpcReader missing = file.reader();
  missing.columns = std::vector<std::string>{"a", "nope"};
  EXPECT_ENGINE_ERROR(ColumnNotFound, "nope not found", ipc_reader_finish(std::move(missing)));
  IpcReader past = file.reader();
  past.projection = std::vector<size_t>{0, 2};
  EXPECT_ENGINE_ERROR(SchemaFieldNotFound, "projection index 2 is out of bounds for schema of length 2",
                      ipc_reader_finish(std::move(past)));
}

TEST(IpcFileReaderTest, RowIndexEmptyProjectionAndRechunk) {
  const DataFrame frame = frame_of({3, 3});
  TempIpc file(frame);
  {
    IpcReader r = file.reader();
    // The index column goes in front of the file's columns and starts at the given offset, so the
    // six rows are numbered 10 to 15. The count continues over the batch border: row 3, the first
    // of the second batch, gets 13.
    r.row_index = IpcRowIndex{NameStr("idx"), 10};
    ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(r)));
    ASSERT_EQ(got.width(), 3u);
    EXPECT_EQ(got.columns()[0].name(), "idx");
    const Series& idx = got.columns()[0].materialized_series();
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(any_value_eq_missing(idx.get_value_unchecked(i), AnyValue(uint32_t(10 + i))));
    // Without rechunking, each of the two batches stays a chunk of its own. Column 0 is the index,
    // so column 1 is a.
    EXPECT_EQ(got.columns()[1].materialized_series().n_chunks(), 2u);
  }
  {
    IpcReader r = file.reader();
    r.rechunk = true;
    ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(r)));
    EXPECT_EQ(got.columns()[0].materialized_series().n_chunks(), 1u);
  }
  // With no columns to measure, the height has to come from elsewhere. A given limit is taken as
  // the height even when it exceeds the file, so 7 stays 7; without a limit the batches' rows are
  // added up, 3 + 3 = 6.
  for (const std::optional<size_t> n : {std::optional<size_t>(7), std::optional<size_t>()}) {
    IpcReader r = file.reader();
    // An engaged but empty projection selects no columns, unlike an unset one, which selects them
    // all.
    r.projection = std::vector<size_t>{};
    r.n_rows = n;
    ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(r)));
    EXPECT_EQ(got.width(), 0u);
    EXPECT_EQ(got.height(), n ? 7u : 6u);
  }
  // The file is compressed: a mapped read falls back to the ordinary one.
  IpcReader mapped = file.reader();
  mapped.memory_map = true;
  // Four rows take the first batch of 3 and one row of the second, so the fallback has to apply
  // the limit across batches too.
  mapped.n_rows = 4;
  // The fallback is announced on stderr, so capturing must start before the read and end after it.
  testing::internal::CaptureStderr();
  ASSERT_OK_AND_ASSIGN(DataFrame fallback, ipc_reader_finish(std::move(mapped)));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("defaulting to normal read"), std::string::npos);
  EXPECT_EQ(fallback.height(), 4u);
}

// Hive partition values are placed by the reader schema (a file column the projection leaves out
// takes its position, others go last), the file-path column comes after them; both broadcast over
// the frame's height, also for an empty projection.
TEST(IpcFileReaderTest, HiveAndFilePathColumns) {
  const DataFrame frame = frame_of({3, 2});
  TempIpc file(frame);
  // Each partition series holds a single value, which the reader has to stretch to the frame's
  // height. This one shares its name with a file column, while part exists only as a partition
  // value.
  auto a = series_from_values("a", std::vector<AnyValue>{AnyValue(int64_t{7})}, DataType::int64(), true);
  auto part = series_from_values("part", std::vector<AnyValue>{AnyValue::string_owned("x")}, DataType::string(), true);
  ASSERT_TRUE(a.has_value() && part.has_value());
  struct Case {
    std::optional<std::vector<size_t>> projection;
    std::vector<Series> hive;
    std::vector<std::string> names;
    size_t height;
  };
  // In the first case the projection keeps only s, so the partition's a takes the place the file's
  // a would have had, ahead of s. In the last case nothing is read from the file, yet the height
  // is still 3 + 2 = 5.
  const Case cases[] = {
      {std::vector<size_t>{1}, {*a, *part}, {"a", "s", "part", "path"}, 5},
      {std::nullopt, {*part}, {"a", "s", "part", "path"}, 5},
      {std::vector<size_t>{}, {*part}, {"part", "path"}, 5},
  };
  for (const Case& k : cases) {
    IpcReader r = file.reader();
    r.projection = k.projection;
    r.hive_partition_columns = k.hive;
    r.file_path_column = std::pair{NameStr("path"), std::string("dir/part=x/f.arrow")};
    ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(r)));
    std::vector<std::string> names;
    for (const Column& c : got.columns()) names.emplace_back(c.name());
    EXPECT_EQ(names, k.names);
    EXPECT_EQ(got.height(), k.height);
    // The frame's height alone would not reveal a column left at length 1, so every column is
    // measured.
    for (const Column& c : got.columns()) EXPECT_EQ(c.len(), k.height) << c.name();
    const Series& path = got.columns().back().materialized_series();
    EXPECT_EQ(path.dtype(), DataType::string());
    // Row 4 is the last row and lies in the second batch, so the path must reach past the first
    // one.
    EXPECT_TRUE(any_value_eq_missing(path.get_value_unchecked(4), AnyValue::string_owned("dir/part=x/f.arrow")));
    // Only the first case has two partition columns. The file's own a holds 2 at row 2, so finding
    // 7 there proves the value came from the partition.
    if (k.hive.size() == 2) {
      EXPECT_TRUE(any_value_eq_missing(got.columns()[0].materialized_series().get_value_unchecked(2), AnyValue(int64_t{7})));
    }
  }
}

// Columns whose types have no Series yet read at array level but end a frame read with the
// conversion's text; the other columns of the same file read.
TEST(IpcFileReaderTest, ColumnsWithoutASeriesFailClearly) {
  namespace A = arrow;
  using AT = A::ArrowDataType;
  auto i64 = [](std::vector<int64_t> v) -> A::ArrayRef {
    return std::make_unique<A::PrimitiveArray<int64_t>>(A::PrimitiveArray<int64_t>::from_slice(v));
  };
  const AT dict_t = AT::dictionary(A::IntegerType::UInt32, AT::int64(), false);
  const A::Field x(NameStr("x"), AT::int64(), true);
  const AT struct_t = AT::struct_({x});
  const AT fsl_t = AT::fixed_size_list(x, 2);
  // In a sparse union each child is as long as the union itself and no offsets are stored. Type id
  // 0 stands for the only child, so both rows below take their values from it.
  const AT union_t = AT::union_(A::UnionType{{x}, std::vector<int32_t>{0}, A::UnionMode::Sparse});
  std::vector<A::ArrayRef> arrays;
  arrays.push_back(i64({1, 2}));
  {
    // The keys are positions in the value array: 0 finds 10 and 1 finds 20. The read further down
    // expects these looked-up values, not the keys.
    auto keys = A::PrimitiveArray<uint32_t>::from_slice(std::vector<uint32_t>{0, 1});
    auto d = A::DictionaryArray<uint32_t>::try_new(dict_t, std::move(keys), i64({10, 20}));
    ASSERT_TRUE(d.has_value());
    arrays.push_back(std::make_unique<A::DictionaryArray<uint32_t>>(std::move(*d)));
  }
  {
    std::vector<A::ArrayRef> children;
    children.push_back(i64({3, 4}));
    auto st = A::StructArray::try_new(struct_t, 2, std::move(children), std::nullopt);
    ASSERT_TRUE(st.has_value());
    arrays.push_back(std::make_unique<A::StructArray>(std::move(*st)));
  }
  {
    // Two lists of width 2 need exactly four child values.
    auto f = A::FixedSizeListArray::try_new(fsl_t, 2, i64({1, 2, 3, 4}), std::nullopt);
    ASSERT_TRUE(f.has_value());
    arrays.push_back(std::make_unique<A::FixedSizeListArray>(std::move(*f)));
  }
  {
    std::vector<A::ArrayRef> children;
    children.push_back(i64({5, 6}));
    auto u = A::UnionArray::try_new(union_t, A::Buffer<int8_t>::from_slice(std::vector<int8_t>{0, 0}),
                                    std::move(children), std::nullopt);
    ASSERT_TRUE(u.has_value());
    arrays.push_back(std::make_unique<A::UnionArray>(std::move(*u)));
  }
  auto schema = std::make_shared<A::ArrowFieldSchema>();
  const char* names[] = {"n", "dict", "st", "fsl", "u"};
  // Fields are inserted in the order of the arrays, because the write below matches arrays to
  // fields by position. A new array needs its name at the same place in names.
  for (size_t i = 0; i < arrays.size(); ++i) schema->insert(NameStr(names[i]), A::Field(NameStr(names[i]), arrays[i]->dtype(), true));
  char p[] = "/tmp/vexil_ipc_read_XXXXXX";
  const int fd = mkstemp(p);
  {
    // The arrays go straight to the file writer, since a frame could not be built from types that
    // have no series.
    ASSERT_OK_AND_ASSIGN(A::ipc::IpcFileWriter w,
                         A::ipc::IpcFileWriter::try_new(File(fd), schema, std::nullopt, A::ipc::IpcCompression::None));
    // The row count is passed separately and must agree with the arrays, each of which has length
    // 2.
    ASSERT_OK(w.write(2, arrays));
    ASSERT_OK(w.finish());
  }
  struct Case {
    const char* column;
    ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"st", ErrorKind::ComputeError, "cannot create series from Struct"},
      {"fsl", ErrorKind::ComputeError, "cannot create series from FixedSizeList"},
      {"u", ErrorKind::ComputeError, "cannot create series from Union"},
  };
  for (const Case& k : cases) {
    IpcReader r;
    ASSERT_OK_AND_ASSIGN(r.file, open_file(p));
    // The readable column n is requested as well, to show that one column without a series fails
    // the whole read instead of being dropped.
    r.columns = std::vector<std::string>{"n", k.column};
    auto got = ipc_reader_finish(std::move(r));
    ASSERT_FALSE(got.has_value()) << k.column;
    // The kind is compared exactly, but the text only as a substring, so context added around the
    // message does not break the test.
    EXPECT_EQ(got.error().kind(), k.kind) << got.error().display();
    EXPECT_NE(got.error().display().find(k.text), std::string::npos) << got.error().display();
  }
  {
    // A dictionary of numbers is read as the values its keys look up.
    IpcReader r;
    ASSERT_OK_AND_ASSIGN(r.file, open_file(p));
    r.columns = std::vector<std::string>{"dict"};
    ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(r)));
    const Series d = got.columns()[0].materialized_series();
    ASSERT_EQ(d.dtype(), DataType::int64());
    EXPECT_TRUE(any_value_eq_missing(d.get_value_unchecked(0), AnyValue(int64_t{10})));
    EXPECT_TRUE(any_value_eq_missing(d.get_value_unchecked(1), AnyValue(int64_t{20})));
  }
  IpcReader r;
  // The reader opens the file before the name is unlinked; on POSIX systems the data stays
  // readable through the open descriptor.
  ASSERT_OK_AND_ASSIGN(r.file, open_file(p));
  ::unlink(p);
  // Columns outside the selection are not turned into series, so the same file reads without error
  // once only n is asked for.
  r.columns = std::vector<std::string>{"n"};
  ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(r)));
  EXPECT_EQ(got.height(), 2u);
}

// The frame supplies only its schema here: the writer is finished without any frame being written,
// so the file holds no record batch. Names and types of the result must therefore come from the
// schema in the footer.
TEST(IpcFileReaderTest, AFileWithoutBatchesGivesItsEmptyColumns) {
  const DataFrame frame = frame_of({0});
  char p[] = "/tmp/vexil_ipc_read_XXXXXX";
  const int fd = mkstemp(p);
  {
    IpcWriterSettings settings{File(fd), nullptr, kNewestCompatLevel, arrow::ipc::IpcCompression::None};
    ASSERT_OK_AND_ASSIGN(IpcBatchedWriter w, ipc_batched_writer_new(std::move(settings), *frame.schema()));
    ASSERT_OK(w.finish());
  }
  IpcReader r;
  ASSERT_OK_AND_ASSIGN(r.file, open_file(p));
  ::unlink(p);
  // Both calls use the same reader and must come before it is moved into ipc_reader_finish.
  // Comparing pointers instead of contents is what shows that the second call reuses the first
  // result.
  ASSERT_OK_AND_ASSIGN(auto first, ipc_file_metadata(r));
  ASSERT_OK_AND_ASSIGN(auto second, ipc_file_metadata(r));
  EXPECT_EQ(first.get(), second.get());  // the footer is read once
  ASSERT_OK_AND_ASSIGN(DataFrame got, ipc_reader_finish(std::move(r)));
  EXPECT_EQ(got.height(), 0u);
  ASSERT_EQ(got.width(), 2u);
  EXPECT_EQ(got.columns()[0].name(), "a");
  EXPECT_EQ(got.columns()[0].dtype(), frame.columns()[0].dtype());
  EXPECT_EQ(got.columns()[1].dtype(), frame.columns()[1].dtype());
}

}  // namespace
}  // namespace vexil::io
