/// The Parquet batch reader and the prefiltered read: stacked batches equal the whole read under
/// every setting, the hand-out rules, file row numbers across runs, the predicate's errors and
/// null values, and the two column stores.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/stack.h"
#include "vexil-io/parquet/read/batch_reader.h"
#include "vexil-io/parquet/read/file_reader.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

template <typename T>
using Opt = std::optional<T>;

// Rows [begin, end): id = i; v = i * 3 with a null every 5th row; s = "t" + i % 4.
DataFrame rows(size_t begin, size_t end) {
  std::vector<Opt<int64_t>> id, v;
  std::vector<std::string> texts;
  std::vector<Opt<std::string_view>> s;
  for (size_t i = begin; i < end; ++i) {
    id.push_back(int64_t(i));
    v.push_back(i % 5 == 4 ? Opt<int64_t>() : Opt<int64_t>(int64_t(i) * 3));
    texts.push_back("t" + std::to_string(i % 4));
  }
  // The views are taken in a second loop, once `texts` has stopped growing. Growth can move the
  // strings, and a short string keeps its characters inside itself, so views taken earlier would
  // dangle.
  for (const std::string& t : texts) s.push_back(std::string_view(t));
  std::vector<Column> cols;
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options(NameStr("id"), id)));
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options(NameStr("v"), v)));
  cols.emplace_back(wrap_column_as_series(StringColumn::from_options(NameStr("s"), s)));
  // The height is passed on its own and has to equal the length of the three columns, here end -
  // begin.
  return DataFrame(end - begin, std::move(cols));
}

// A file of one row group per entry of `sizes`.
std::vector<uint8_t> file_of(const std::vector<size_t>& sizes) {
  std::vector<uint8_t> bytes;
  // The sink appends to `bytes` by reference, so the vector must outlive the writer's work. The
  // one-row frame lends only its schema; its row is not written.
  auto writer = ParquetBatchedWriter::try_new(std::make_unique<parquet::format::VecSink>(bytes),
                                              *rows(0, 1).schema(), ParquetWriteOptions{});
  EXPECT_TRUE(writer.has_value());
  // The row number runs on across the groups, so a row's `id` equals its position in the file. The
  // tests on row indexes and slices rely on this.
  size_t at = 0;
  for (size_t n : sizes) {
    auto groups = (*writer)->encode_frame(rows(at, at + n));
    EXPECT_TRUE(groups.has_value());
    EXPECT_TRUE((*writer)->write_row_groups(std::move(*groups)).has_value());
    at += n;
  }
  // The bytes make a complete Parquet file only after this call, since the footer comes last.
  EXPECT_TRUE((*writer)->finish().has_value());
  return bytes;
}

// Turns a frame into text with its size, column names and values, so that one string comparison
// covers all of them and a failure shows both frames. Where the frame's chunks begin and end
// leaves no mark in the text.
std::string frame_text(const DataFrame& f) {
  std::string out = fmt::format("{}x{}\n", f.height(), f.width());
  for (const Column& c : f.columns()) {
    const Series s = c.materialized_series();
    out += std::string(c.name()) + ":";
    for (size_t i = 0; i < s.len(); ++i) out += any_value_debug(s.get_value_unchecked(i)) + ",";
    out += "\n";
  }
  return out;
}

// Keeps rows whose id is at least `min` and divisible by `step` (null where v is null, when
// asked); the statistics test skips groups whose largest id is below `min`.
class IdPredicate final : public PushedPredicate, public StatsChecker {
 public:
  // `nulls` makes the result depend on `v` as well, and `boolean` set to false makes evaluate
  // return a column of the wrong type, for the error test.
  IdPredicate(int64_t min, int64_t step, bool nulls = false, bool boolean = true)
      : min_(min), step_(step), nulls_(nulls), boolean_(boolean) {}
  // Builds one answer per row of the given frame, which may be any part of the file, so it uses
  // the values of `id` and not positions.
  Result<Series> evaluate(const DataFrame& frame) const override {
    VEXIL_ASSIGN_OR_RETURN(const Column* id, frame_column(frame, "id"));
    const Series ids = id->materialized_series();
    std::optional<Series> vs;
    if (nulls_) {
      VEXIL_ASSIGN_OR_RETURN(const Column* v, frame_column(frame, "v"));
      vs = v->materialized_series();
    }
    std::vector<Opt<bool>> keep;
    std::vector<Opt<int64_t>> numbers;
    for (size_t i = 0; i < ids.len(); ++i) {
      const int64_t x = *any_value_extract<int64_t>(ids.get_value_unchecked(i));
      Opt<bool> k = x >= min_ && x % step_ == 0;
      // A null answer replaces true and false alike. With step 9, row 9 passes the test on `id`,
      // but its `v` is null, so the answer is null and the reader has to drop the row.
      if (vs && vs->get_value_unchecked(i).is_null()) k.reset();
      keep.push_back(k);
      numbers.push_back(x);
    }
    // Returns the ids themselves as an Int64 column, one per row: right in length and wrong only
    // in type.
    if (!boolean_) return wrap_column_as_series(Int64Column::from_options(NameStr("id"), numbers));
    return wrap_column_as_series(BooleanColumn::from_options(NameStr("id"), keep));
  }
  // Has to name each column evaluate looks up, because a prefiltered read may decode these first
  // and the rest later. `v` is named only when nulls are asked for.
  void add_live_columns(std::vector<NameStr>& names) const override {
    names.emplace_back("id");
    if (nulls_) names.emplace_back("v");
  }
  // The checker is the predicate itself, so the pointer is good only as long as the predicate
  // lives.
  const StatsChecker* stats_checker() const override { return this; }
  Result<bool> may_match(const BatchStats& stats) const override {
    VEXIL_ASSIGN_OR_RETURN(const ColumnStats* id, batch_stats_column(stats, "id"));
    std::optional<Series> bounds = id->to_min_max();
    // Without bounds nothing can be ruled out, so the group has to be read.
    if (!bounds) return true;
    // Entry 1 of the bounds is the maximum. With min 250, groups ending at ids 99 and 199 are
    // skipped and the one ending at 299 is read. The step is left out of the test, so a group that
    // is read may still hold no matching row.
    return *any_value_extract<int64_t>(bounds->get_value_unchecked(1)) >= min_;
  }

 private:
  int64_t min_, step_;
  bool nulls_, boolean_;
};

// One set of reader options. The defaults ask for the whole file with no filter and no added
// columns, so a setting names only what it changes.
struct Setting {
  const char* name = "";
  RowSlice slice{0, UINT64_MAX};
  PushedPredicateRef predicate;
  std::optional<ParquetRowIndex> row_index;
  bool hive = false;
  std::optional<std::vector<std::string>> columns;
  bool file_path = false;
};

std::vector<Setting> settings() {
  // Matches 252, 259 and so on up to 497, which is 36 rows. The first two groups of the fixture's
  // file can be skipped by statistics and the third matches only in part. The settings share this
  // one object, which holds no changing state.
  auto pred = std::make_shared<IdPredicate>(250, 7);
  std::vector<Setting> out(7);
  out[0].name = "plain";
  out[1].name = "predicate";
  out[1].predicate = pred;
  out[2].name = "row index";
  out[2].row_index = ParquetRowIndex{"idx", 5};
  out[3].name = "predicate and row index";
  out[3].predicate = pred;
  out[3].row_index = ParquetRowIndex{"idx", 0};
  out[4].name = "hive and file path";
  out[4].predicate = pred;
  out[4].hive = true;
  out[4].file_path = true;
  out[5].name = "slice";
  // The slice is an offset and a length: rows 130 to 429, which begin inside the second group and
  // end inside the fifth.
  out[5].slice = {130, 300};
  out[5].row_index = ParquetRowIndex{"idx", 0};
  out[6].name = "projection";
  out[6].predicate = pred;
  // The order differs from the file's, where `id` comes before `s`, so the result must follow the
  // request. `v` is left out.
  out[6].columns = std::vector<std::string>{"s", "id"};
  return out;
}

// Applies the same options to the whole read and to the batch read, so that only the way of
// reading differs between the two.
void configure(ParquetFileReader& r, const Setting& s, ParquetParallelMode mode) {
  r.set_slice(s.slice);
  r.set_predicate(s.predicate);
  r.set_row_index(s.row_index);
  r.set_parallel(mode);
  r.set_columns(s.columns);
  if (s.hive) {
    r.set_hive_columns(std::vector<Series>{*series_from_values(
        "part", std::vector<AnyValue>{AnyValue::string_owned("p")}, DataType::string(), true)});
  }
  if (s.file_path) r.set_file_path_column(std::pair{NameStr("path"), std::string("a.parquet")});
}

// Pulls until the reader reports its end and stacks the frames in the order they came. `calls`,
// when given, counts the pulls that returned frames and leaves out the last one, which only
// reports the end.
Result<DataFrame> stacked(ParquetBatchReader& reader, size_t n, size_t* calls = nullptr) {
  std::vector<DataFrame> all;
  while (true) {
    VEXIL_ASSIGN_OR_RETURN(auto got, reader.pull_batches(n));
    // An empty optional means the end of the file, which is not the same as a list without frames.
    if (!got) break;
    if (calls) ++*calls;
    // `n` is an upper bound: a pull may return fewer frames, but never more.
    EXPECT_LE(got->size(), n);
    for (DataFrame& f : *got) all.push_back(std::move(f));
  }
  return accumulate_frames_vertical(std::move(all));
}

// Each test gets a file of 500 rows in five groups of 100, held both in memory and on disk, so the
// two sources can be compared.
class ParquetBatchReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = file_of({100, 100, 100, 100, 100});
    // The process id keeps test processes that run at the same time from writing to the same file.
    path_ = ::testing::TempDir() + "batch_reader_" + std::to_string(::getpid()) + ".parquet";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test opens the file.
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes_.data()), std::streamsize(bytes_.size()));
  }
  void TearDown() override { std::remove(path_.c_str()); }
  ParquetFileReader from_bytes() const {
    return ParquetFileReader(::vexil::SharedBytes::from_vector(bytes_));
  }
  // Opens the file again for each reader, so no two readers share an open file.
  ParquetFileReader from_file() const {
    auto f = open_file(path_);
    EXPECT_TRUE(f.has_value());
    return ParquetFileReader(std::make_shared<const File>(std::move(*f)));
  }
  std::vector<uint8_t> bytes_;
  std::string path_;
};

TEST_F(ParquetBatchReaderTest, StackedBatchesEqualTheWholeRead) {
  using M = ParquetParallelMode;
  for (const Setting& s : settings()) {
    for (M mode : {M::None, M::RowGroups, M::Prefiltered}) {
      SCOPED_TRACE(std::string(s.name) + " " + std::string(parallel_mode_name(mode)));
      ParquetFileReader whole = from_bytes();
      configure(whole, s, mode);
      // The expected frame is read once per setting and mode, so batches are held against the
      // whole read of the same mode; this test doesn't compare the modes with each other.
      ASSERT_OK_AND_ASSIGN(DataFrame want, whole.read_to_frame());
      for (bool file : {false, true}) {
        // The sizes ask for one frame at a time, for two, which doesn't divide the five groups
        // evenly, and for as many as there are groups.
        for (size_t n : {size_t{1}, size_t{2}, size_t{5}}) {
          ParquetFileReader r = file ? from_file() : from_bytes();
          configure(r, s, mode);
          // With a target of 60 rows a group of 100 stays below twice the target, 120, and is not
          // cut.
          ASSERT_OK_AND_ASSIGN(auto batches, r.into_batch_reader(60));
          ASSERT_OK_AND_ASSIGN(DataFrame got, stacked(*batches, n));
          EXPECT_EQ(frame_text(got), frame_text(want)) << "file " << file << " n " << n;
        }
      }
    }
  }
}

TEST_F(ParquetBatchReaderTest, HandOutRules) {
  {
    // A group of 2 x target - 1 rows stays whole; one of 2 x target is cut in two.
    std::vector<uint8_t> b = file_of({199, 200});
    // With a target of 100 the limit is 200 rows: the group of 199 comes out as one frame and the
    // group of 200 as two frames of 100.
    ParquetFileReader r(::vexil::SharedBytes::from_vector(b));
    ASSERT_OK_AND_ASSIGN(auto batches, r.into_batch_reader(100));
    ASSERT_OK_AND_ASSIGN(auto first, batches->pull_batches(1));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)[0].height(), 199u);
    // Five frames are allowed, but the file has only the two halves of its second group left.
    ASSERT_OK_AND_ASSIGN(auto second, batches->pull_batches(5));
    ASSERT_EQ(second->size(), 2u);
    EXPECT_EQ((*second)[0].height(), 100u);
    // Once the rows are used up, a pull gives an empty optional and not an error.
    ASSERT_OK_AND_ASSIGN(auto end, batches->pull_batches(5));
    EXPECT_FALSE(end.has_value());
  }
  {
    // n = 3 over 5 decoded frames: 3 handed out, 2 kept for the next call.
    ParquetFileReader r = from_bytes();
    // A target of 20 cuts each group of 100 rows into five frames, more than the next pull asks
    // for.
    ASSERT_OK_AND_ASSIGN(auto batches, r.into_batch_reader(20));
    ASSERT_OK_AND_ASSIGN(auto got, batches->pull_batches(3));
    ASSERT_EQ(got->size(), 3u);
    EXPECT_EQ(frame_text((*got)[0]), frame_text(rows(0, 20)));
    size_t calls = 0;
    ASSERT_OK_AND_ASSIGN(DataFrame rest, stacked(*batches, 3, &calls));
    // Three frames of 20 rows are gone, so 500 - 60 = 440 are left. A kept frame that got lost or
    // was handed out twice would change this sum.
    EXPECT_EQ(rest.height(), 440u);
  }
  {
    // Slice (0, 0): one empty frame of the projected columns, then the end.
    ParquetFileReader r = from_bytes();
    r.set_slice({0, 0});
    r.set_row_index(ParquetRowIndex{"idx", 0});
    ASSERT_OK_AND_ASSIGN(auto batches, r.into_batch_reader(50));
    ASSERT_OK_AND_ASSIGN(auto got, batches->pull_batches(2));
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 1u);
    // No rows, but four columns: the row index comes first, then the three of the file. The caller
    // thus learns the schema even from an empty read.
    EXPECT_EQ(frame_text((*got)[0]), "0x4\nidx:\nid:\nv:\ns:\n");
    ASSERT_OK_AND_ASSIGN(auto end, batches->pull_batches(2));
    EXPECT_FALSE(end.has_value());
  }
  {
    // A slice ending inside the file stops there; a path column with no other column holds the
    // rows.
    ParquetFileReader r = from_bytes();
    // Rows 90 to 119: the last ten of the first group and the first twenty of the second.
    r.set_slice({90, 30});
    // An empty list asks for no file columns at all, unlike an unset one, which asks for all of
    // them. The height can then not be taken from a decoded column, and it still has to be 30.
    r.set_columns(std::vector<std::string>{});
    r.set_file_path_column(std::pair{NameStr("path"), std::string("a.parquet")});
    ASSERT_OK_AND_ASSIGN(auto batches, r.into_batch_reader(1000));
    ASSERT_OK_AND_ASSIGN(DataFrame got, stacked(*batches, 1));
    EXPECT_EQ(got.height(), 30u);
    ASSERT_EQ(got.width(), 1u);
    EXPECT_EQ(got.columns()[0].name(), "path");
  }
  {
    // A run skipped whole by statistics gives no frame; the file's rows come from later runs.
    ParquetFileReader r = from_bytes();
    // The first four groups end at ids 99, 199, 299 and 399, all below 450, so statistics rule
    // them out. Only the last group is read, and it keeps its upper half.
    r.set_predicate(std::make_shared<IdPredicate>(450, 1));
    ASSERT_OK_AND_ASSIGN(auto batches, r.into_batch_reader(1000));
    ASSERT_OK_AND_ASSIGN(auto got, batches->pull_batches(2));
    // The first pull has to go on past the skipped groups: an empty optional here would tell the
    // caller that the file is finished.
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(frame_text((*got)[0]), frame_text(rows(450, 500)));
    ASSERT_OK_AND_ASSIGN(auto end, batches->pull_batches(2));
    EXPECT_FALSE(end.has_value());
  }
}

TEST_F(ParquetBatchReaderTest, PrefilteredRowsKeepTheirFileNumbers) {
  // Two runs of a batch read and the whole read: the index holds the kept rows' file positions.
  for (const char* mask : {"auto", "pre", "post"}) {
    SCOPED_TRACE(mask);
    ::setenv("VEXIL_PQ_PREFILTERED_MASK", mask, 1);
    for (bool batched : {false, true}) {
      ParquetFileReader r = from_bytes();
      r.set_parallel(ParquetParallelMode::Prefiltered);
      // Step 9 with nulls on makes the answer null wherever `v` is null, so this also tests that a
      // null answer drops its row.
      r.set_predicate(std::make_shared<IdPredicate>(0, 9, true));
      // The offset of 1000 keeps an index value from being mistaken for an `id`.
      r.set_row_index(ParquetRowIndex{"idx", 1000});
      // Together with the row index, which goes in front, the result is idx, s, id, v; the column
      // positions used below follow from that.
      r.set_columns(std::vector<std::string>{"s", "id", "v"});
      // The macro returns from the function around it when there is an error. Inside the lambda
      // that gives `got` the error, where in the test body it would not compile, as a test returns
      // nothing.
      Result<DataFrame> got = batched ? [&]() -> Result<DataFrame> {
        VEXIL_ASSIGN_OR_RETURN(auto b, r.into_batch_reader(1000));
        return stacked(*b, 3);
      }()
          : r.read_to_frame();
      ASSERT_TRUE(got.has_value()) << got.error().display();
      ASSERT_EQ(got->width(), 4u);
      EXPECT_EQ(got->columns()[0].name(), "idx");
      EXPECT_EQ(got->columns()[1].name(), "s");
      const Series idx = got->columns()[0].materialized_series();
      const Series id = got->columns()[2].materialized_series();
      const Series v = got->columns()[3].materialized_series();
      size_t want = 0;
      // Of the 56 multiples of 9 below 500, 11 have a null `v`, such as 9 and 54, so 45 rows are
      // left.
      for (size_t i = 0; i < 500; ++i) want += i % 9 == 0 && i % 5 != 4;
      ASSERT_EQ(got->height(), want);
      for (size_t k = 0; k < got->height(); ++k) {
        const int64_t row = *any_value_extract<int64_t>(id.get_value_unchecked(k));
        // The index is the offset plus the row's place in the file, not its place among the kept
        // rows: the second kept row is row 18 and carries 1018, not 1001.
        EXPECT_EQ(any_value_debug(idx.get_value_unchecked(k)),
                  fmt::format("UInt32({})", 1000 + row));
        EXPECT_EQ(row % 9, 0);
        EXPECT_FALSE(v.get_value_unchecked(k).is_null());
      }
    }
  }
  ::unsetenv("VEXIL_PQ_PREFILTERED_MASK");
}

// Keeps rows whose row index `idx` is divisible by 7, and whose id is at least `min`.
class RowIndexPredicate final : public PushedPredicate {
 public:
  // `idx` is made by the reader and not stored in the file, so the reader has to number the rows
  // before it can evaluate this predicate.
  explicit RowIndexPredicate(int64_t min) : min_(min) {}
  Result<Series> evaluate(const DataFrame& frame) const override {
    VEXIL_ASSIGN_OR_RETURN(const Column* idx, frame_column(frame, "idx"));
    VEXIL_ASSIGN_OR_RETURN(const Column* id, frame_column(frame, "id"));
    const Series is = idx->materialized_series();
    const Series ids = id->materialized_series();
    std::vector<Opt<bool>> keep;
    for (size_t i = 0; i < is.len(); ++i) {
      // The index column is UInt32; it is read as int64_t so that it can be handled like the ids.
      const int64_t n = *any_value_extract<int64_t>(is.get_value_unchecked(i));
      keep.push_back(n % 7 == 0 && *any_value_extract<int64_t>(ids.get_value_unchecked(i)) >= min_);
    }
    return wrap_column_as_series(BooleanColumn::from_options(NameStr("idx"), keep));
  }
  // Names the row index next to a real file column, so a reader that loads the live columns first
  // must not look for `idx` in the file.
  void add_live_columns(std::vector<NameStr>& names) const override {
    names.emplace_back("idx");
    names.emplace_back("id");
  }

 private:
  int64_t min_;
};

TEST_F(ParquetBatchReaderTest, PredicatesOnTheRowIndexKeepTheSameRowsInEveryMode) {
  using M = ParquetParallelMode;
  for (int64_t min : {int64_t{0}, int64_t{250}}) {
    // The expected rows are worked out without the reader. The index starts at 5, so the first
    // match is row 2 with index 7; with a minimum of 250 it is row 254 with index 259.
    std::vector<size_t> want;
    for (size_t i = 0; i < 500; ++i)
      if ((i + 5) % 7 == 0 && int64_t(i) >= min) want.push_back(i);
    for (const char* mask : {"auto", "pre", "post"}) {
      ::setenv("VEXIL_PQ_PREFILTERED_MASK", mask, 1);
      for (M mode : {M::None, M::Columns, M::RowGroups, M::Prefiltered}) {
        for (bool batched : {false, true}) {
          SCOPED_TRACE(fmt::format("min {} mask {} {} {}", min, mask, parallel_mode_name(mode), batched));
          ParquetFileReader r = from_bytes();
          r.set_parallel(mode);
          r.set_predicate(std::make_shared<RowIndexPredicate>(min));
          r.set_row_index(ParquetRowIndex{"idx", 5});
          // The lambda turns the macro's early return into a value of `got`, so both ways of
          // reading end in the same check.
          Result<DataFrame> got = batched ? [&]() -> Result<DataFrame> {
            VEXIL_ASSIGN_OR_RETURN(auto b, r.into_batch_reader(60));
            return stacked(*b, 2);
          }()
                                          : r.read_to_frame();
          ASSERT_TRUE(got.has_value()) << got.error().display();
          // The height is asserted before the loop, which runs over `want` and reads the columns
          // without bounds checks.
          ASSERT_EQ(got->height(), want.size());
          ASSERT_EQ(got->width(), 4u);
          // Without a projection the columns are idx, id, v, s, so `id` is at position 1 here.
          const Series idx = got->columns()[0].materialized_series();
          const Series id = got->columns()[1].materialized_series();
          for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(any_value_debug(idx.get_value_unchecked(k)), fmt::format("UInt32({})", want[k] + 5));
            EXPECT_EQ(*any_value_extract<int64_t>(id.get_value_unchecked(k)), int64_t(want[k]));
          }
        }
      }
    }
  }
  ::unsetenv("VEXIL_PQ_PREFILTERED_MASK");
}

TEST_F(ParquetBatchReaderTest, ANonBooleanPredicateIsASchemaMismatch) {
  for (ParquetParallelMode mode : {ParquetParallelMode::Prefiltered, ParquetParallelMode::None}) {
    ParquetFileReader r = from_bytes();
    r.set_parallel(mode);
    // The last argument makes evaluate return the ids as Int64, which has the right length but
    // can't serve as a mask.
    r.set_predicate(std::make_shared<IdPredicate>(0, 1, false, false));
    // Both modes give the same kind of error; the prefiltered read puts its own words in front of
    // the shared text.
    const char* text =
        mode == ParquetParallelMode::Prefiltered
            ? "filter predicates was not of type boolean: invalid series dtype: expected "
              "`Boolean`, "
              "got `i64` for series with name `id`"
            : "invalid series dtype: expected `Boolean`, got `i64` for series with name `id`";
    EXPECT_ENGINE_ERROR(SchemaMismatch, text, r.read_to_frame());
  }
}

TEST_F(ParquetBatchReaderTest, StoresAndChunkRanges) {
  ParquetFileReader r = from_bytes();
  ASSERT_OK_AND_ASSIGN(auto md, r.file_metadata());
  // The first column of the second group, so its bytes lie well inside the file and the cuts below
  // also take away all later groups and the footer.
  const parquet::ColumnChunkMetadata& chunk = md->row_groups[1].columns()[0];
  const auto [start, end] = chunk.byte_range();
  // The whole file's bytes cut at the chunk's end hold it; one byte less does not.
  const ColumnStore exact = ColumnStore::whole_file(
      ::vexil::SharedBytes::from_vector({bytes_.begin(), bytes_.begin() + end}));
  ASSERT_OK_AND_ASSIGN(parquet::ChunkBytes got, column_chunk_bytes(exact, chunk));
  // `end` is exclusive, so the chunk's length is end - start, and a store holding exactly the
  // first `end` bytes is long enough.
  EXPECT_EQ(got.second.size(), end - start);
  const ColumnStore short_store = ColumnStore::whole_file(
      ::vexil::SharedBytes::from_vector({bytes_.begin(), bytes_.begin() + end - 1}));
  EXPECT_ENGINE_ERROR(ComputeError, "lies outside the file",
                      column_chunk_bytes(short_store, chunk));
  // A prefetched store hands out what it holds, and refuses a chunk it lacks.
  ColumnStore::Chunks chunks;
  // The store finds chunks by their start offset. Three bytes stand under this chunk's offset, far
  // fewer than its real length, so the size checked below shows that the held bytes come back as
  // they are.
  chunks.emplace(start, ::vexil::SharedBytes::from_vector({1, 2, 3}));
  const ColumnStore fetched = ColumnStore::prefetched(std::move(chunks));
  ASSERT_OK_AND_ASSIGN(parquet::ChunkBytes held, column_chunk_bytes(fetched, chunk));
  EXPECT_EQ(held.second.size(), 3u);
  // The third group's chunk starts at an offset the map doesn't have; the message has to name that
  // offset.
  EXPECT_ENGINE_ERROR(ComputeError,
                      fmt::format("mmap_columns: column with start {} must be prefetched",
                                  md->row_groups[2].columns()[0].byte_range().first),
                      column_chunk_bytes(fetched, md->row_groups[2].columns()[0]));
  // Asking for no columns succeeds even on a store that holds almost nothing, since there is no
  // chunk to look up.
  ASSERT_OK_AND_ASSIGN(auto none, mmap_columns(fetched, {}));
  EXPECT_TRUE(none.empty());
  // A file cut short under a footer read before: the read fails, never reads past the bytes.
  ParquetFileRead read;
  // The bytes stop one short of the end of the second group's first chunk, so the first group is
  // whole and the read has to fail at the second.
  read.bytes = ::vexil::SharedBytes::from_vector({bytes_.begin(), bytes_.begin() + end - 1});
  ASSERT_OK_AND_ASSIGN(read.schema, r.file_schema());
  // The metadata comes from the complete file, so its offsets point past the end of the short
  // bytes. The footer can't be read from those bytes, as it was cut off with the rest.
  read.metadata = md;
  read.parallel = ParquetParallelMode::None;
  EXPECT_ENGINE_ERROR(ComputeError, "lies outside the file", read_parquet_file(read));
}

}  // namespace
}  // namespace vexil::io
