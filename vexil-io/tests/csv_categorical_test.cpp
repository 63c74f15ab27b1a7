/// Categorical and Enum columns of the CSV reader, given by a schema override: the texts of the String
/// read at one and four threads over many chunks, Enum codes as category positions, one code space per read
/// (the read holds the string cache and lets it go on every path), quoting, nulls and invalid UTF-8.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/frame/stack.h"
#include "vexil-core/series/downcast.h"
#include "vexil-io/csv/read/batched.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-testing/testing.h"

namespace vexil::io {
namespace {

using Texts = std::vector<std::optional<std::string>>;

// Errors of the setup and of the read itself come back through the same Result, so callers need
// not know which step refused the text.
Result<DataFrame> read_text(const std::string& text, const CsvReadOptions& o) {
  VEXIL_ASSIGN_OR_RETURN(PreparedCsvReader r, csv_reader_setup(SharedBytes::from_vector({text.begin(), text.end()}), o));
  return read_csv_parallel(std::move(r));
}

// A failed cast is recorded as a test failure and gives an empty list, so the caller's comparison
// with the expected rows fails too instead of crashing.
Texts texts_of(const Series& s) {
  Result<Series> str = series_cast(s, DataType::string(), CastMode::Strict);
  EXPECT_TRUE(str.has_value());
  Texts out;
  if (!str) return out;
  const StringColumn& c = downcast_series<StringType>(*str);
  for (size_t i = 0; i < c.len(); ++i) {
    std::optional<std::string_view> v = c.get(i);
    // The texts are copied because the views point into `str`, which ends with this function.
    out.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
  }
  return out;
}

// The order matters, since Enum codes are checked as positions here: "lo" is 0, "mid" 1, "hi" 2.
// No generated row holds "unused", so finding it in a result's categories shows that they came
// from the schema and not from the data.
const std::vector<std::string> kLevels = {"lo", "mid", "hi", "unused"};

DataType enum_type() {
  arrow::Utf8ViewBuilder b;
  for (const auto& t : kLevels) b.push_value(std::string_view(t));
  return DataType::enum_(category_map_from_local_categories(std::move(b).finish()));
}

// The names must equal those of the header line in Input. The tests take "c" and "e" by position,
// as columns 1 and 2.
std::shared_ptr<Schema> schema_of(const DataType& c_type, const DataType& e_type) {
  return std::make_shared<Schema>(schema_from_fields(
      {Field(NameStr("i"), DataType::int64()), Field(NameStr("c"), c_type), Field(NameStr("e"), e_type)}));
}

// Rows of quoted fields with doubled quotes, separators inside quotes, empty fields (null) and many
// distinct texts, with the texts each field stands for.
struct Input {
  // The header is in place from the start; `c` and `e` then get one entry for each data row, so
  // index i in them is row i of the frame.
  std::string text = "i,c,e\n";
  Texts c;
  Texts e;
};

// The text kind of "c" follows i % 5, the level of "e" i % 3 and its nulls i % 7, so the
// combinations keep shifting. Row 9 is `9,text number 9,lo`; row 3 is `3,"b,c",` with a null "e".
Input make_input(size_t n) {
  Input in;
  for (size_t i = 0; i < n; ++i) {
    std::string field;
    std::optional<std::string> want;
    switch (i % 5) {
      case 0: field = "a"; want = "a"; break;
      case 1: field = "\"q \"\"x\"\" q\""; want = "q \"x\" q"; break;
      // `want` stays absent: an empty field without quotes is expected to read as null.
      case 2: field = ""; break;
      case 3: field = "\"b,c\""; want = "b,c"; break;
      // emplace returns the stored string, so the field and its expected text are the same. The
      // remainder limits these texts to 997 distinct ones, which makes them recur in chunks far
      // apart.
      default: field = want.emplace("text number " + std::to_string(i % 997)); break;
    }
    const bool e_null = i % 7 == 3;
    const std::string e = e_null ? "" : kLevels[i % 3];
    in.text += std::to_string(i) + "," + field + "," + e + "\n";
    in.c.push_back(want);
    in.e.push_back(e_null ? std::nullopt : std::optional<std::string>(e));
  }
  return in;
}

TEST(CsvCategoricalTest, CategoricalAndEnumColumnsGiveTheTextsAtEveryThreadCount) {
  const Input in = make_input(40000);
  for (const CategoryOrder order : {CategoryOrder::Physical, CategoryOrder::Lexical}) {
    for (const uint64_t threads : {1, 4}) {
      SCOPED_TRACE(fmt::format("order {} threads {}", int(order), threads));
      CsvReadOptions o;
      o.n_threads = threads;
      o.schema_overwrite = schema_of(DataType::categorical(nullptr, order), enum_type());
      ASSERT_OK_AND_ASSIGN(DataFrame df, read_text(in.text, o));
      // The frame is still alive here, so this shows that the cache is held by the read and not by
      // its result.
      EXPECT_FALSE(string_cache_enabled());
      const Series c = df.columns()[1].materialized_series();
      const Series e = df.columns()[2].materialized_series();
      // With a single chunk there would be no maps to merge, and the distinct count below would
      // prove nothing.
      EXPECT_GT(c.n_chunks(), 1u);
      ASSERT_EQ(c.dtype().tag(), DTag::Categorical);
      EXPECT_EQ(c.dtype().category_order(), order);
      EXPECT_EQ(texts_of(c), in.c);
      // One code space: the chunks' maps were merged, so every text has one code.
      ASSERT_OK_AND_ASSIGN(size_t distinct, c.n_unique());
      // The three fixed texts, the 997 numbered ones and null make 1001. As 5 and 997 share no
      // factor, the numbered rows (i % 5 == 4) meet every remainder within 4985 rows, well below
      // the 40000 read.
      EXPECT_EQ(distinct, 3u + 997u + 1u);  // null counts as a value
      ASSERT_EQ(e.dtype().tag(), DTag::Enum);
      EXPECT_EQ(category_map_categories(*e.dtype().category_map()), kLevels);
      EXPECT_EQ(texts_of(e), in.e);
      // Enum codes are the categories' positions.
      ASSERT_OK_AND_ASSIGN(const CategoricalColumn* codes, series_as_categorical(e));
      const auto got = codes->codes.to_options();
      for (size_t i = 0; i < got.size(); ++i) {
        if (!in.e[i]) {
          ASSERT_FALSE(got[i].has_value());
        } else {
          // at() throws for a code beyond the four levels, so a wrong code fails the test instead
          // of reading past the vector. The ASSERT forms stop at the first bad row rather than
          // reporting thousands.
          ASSERT_EQ(kLevels.at(*got[i]), *in.e[i]);
        }
      }
    }
  }
}

TEST(CsvCategoricalTest, AnEnumOfAGlobalMapIsReadByItsCategoriesInOrder) {
  // An Enum whose map came from the string cache: its categories are taken in order, so the codes are
  // their positions as for a Local map.
  DataType global_enum;
  {
    // The cast must run while the cache is held for its map to be global, which the assertion
    // below confirms. `global_enum` is declared outside the block because it is used after the
    // holder has ended.
    StringCacheHolder hold;
    std::vector<std::optional<std::string_view>> levels(kLevels.begin(), kLevels.end());
    ASSERT_OK_AND_ASSIGN(Series cats, series_cast(wrap_column_as_series(StringColumn::from_options("l", levels)),
                                                  DataType::categorical(), CastMode::Strict));
    ASSERT_TRUE(cats.dtype().category_map()->is_global());
    global_enum = DataType::enum_(cats.dtype().category_map());
  }
  const Input in = make_input(20000);
  for (const uint64_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    // The second text is a header without rows: the column must have its Enum type and all
    // categories even when no value was parsed.
    for (const std::string& text : {in.text, std::string("i,c,e\n")}) {
      CsvReadOptions o;
      o.n_threads = threads;
      o.schema_overwrite = schema_of(DataType::categorical(), global_enum);
      ASSERT_OK_AND_ASSIGN(DataFrame df, read_text(text, o));
      const Series e = df.columns()[2].materialized_series();
      ASSERT_EQ(e.dtype().tag(), DTag::Enum);
      EXPECT_EQ(category_map_categories(*e.dtype().category_map()), kLevels);
      // The header alone is 6 bytes, so this picks out the text without rows, for which there are
      // no codes to compare.
      if (text.size() < 10) {
        EXPECT_EQ(e.len(), 0u);
        continue;
      }
      EXPECT_EQ(texts_of(e), in.e);
      ASSERT_OK_AND_ASSIGN(const CategoricalColumn* codes, series_as_categorical(e));
      const auto got = codes->codes.to_options();
      for (size_t i = 0; i < got.size(); ++i) {
        // Rows expected to be null are skipped because the text comparison above has already
        // covered them.
        if (in.e[i]) {
          ASSERT_EQ(kLevels.at(*got[i]), *in.e[i]) << i;
        }
      }
    }
  }
}

TEST(CsvCategoricalTest, FieldsThatCannotBeReadFailOrBecomeNull) {
  struct Case {
    const char* what;
    std::string text;
    std::string error;  // empty: read with ignore_errors, the field null
  };
  const std::vector<Case> cases = {
      {"invalid utf-8", "i,c,e\n1,a\xff,lo\n", "invalid utf-8 sequence"},
      {"enum text outside its categories", "i,c,e\n1,a,zz\n", "cannot append 'zz' to enum without that variant"},
      {"an unterminated quote (only the cache release is checked)", "i,c,e\n1,\",lo\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each text is read twice, first with errors reported and then with them ignored, so the cache
    // release is checked after failing and after tolerant reads.
    for (const bool ignore : {false, true}) {
      CsvReadOptions o;
      o.schema_overwrite = schema_of(DataType::categorical(), enum_type());
      o.ignore_errors = ignore;
      Result<DataFrame> df = read_text(c.text, o);
      // The cache is let go after an error too.
      EXPECT_FALSE(string_cache_enabled());
      if (!ignore && !c.error.empty()) {
        // This must stop the test on a read that succeeded, since the next line takes the error
        // out of the Result.
        ASSERT_FALSE(df.has_value());
        EXPECT_NE(df.error().display().find(c.error), std::string::npos) << df.error().display();
      } else if (ignore && !c.error.empty()) {
        ASSERT_TRUE(df.has_value()) << df.error().display();
        const Texts row = {texts_of(df->columns()[1].materialized_series())[0],
                           texts_of(df->columns()[2].materialized_series())[0]};
        // One check serves both kinds of bad field: the invalid bytes are in "c" and the unknown
        // level is in "e", so at least one of the two must be null.
        EXPECT_TRUE(!row[0] || !row[1]);
      }
    }
  }
}

TEST(CsvCategoricalTest, BatchedReadsShareOneCodeSpace) {
  const Input in = make_input(20000);
  CsvReadOptions o;
  o.n_threads = 4;
  o.schema_overwrite = schema_of(DataType::categorical(), enum_type());
  ASSERT_OK_AND_ASSIGN(PreparedCsvReader p,
                       csv_reader_setup(SharedBytes::from_vector({in.text.begin(), in.text.end()}), o));
  // The prepared reader got its own copy of the text above; this second one feeds the windows.
  // `ref` keeps a pointer to it, so it is declared outside the block and outlives the batch
  // reader.
  SharedBytes buffer = SharedBytes::from_vector({in.text.begin(), in.text.end()});
  ScanSourceRef ref;
  ref.v = ScanSourceRef::BufferEntry{&buffer};
  {
    // The block sets the lifetime of the batch reader, so that the cache can be checked both while
    // the reader exists and after it is gone.
    ASSERT_OK_AND_ASSIGN(ScanSource source, ScanSource::open(ref, false));
    ASSERT_OK_AND_ASSIGN(ScanWindows windows, ScanWindows::from_source(std::move(source)));
    ASSERT_OK_AND_ASSIGN(CsvBatchReader b, CsvBatchReader::make(std::move(p), std::move(windows)));
    std::vector<DataFrame> frames;
    while (true) {
      ASSERT_OK_AND_ASSIGN(auto got, b.read_next_frames(2));
      // An absent value, not an empty list, marks the end of the input.
      if (!got) break;
      for (DataFrame& f : *got) frames.push_back(std::move(f));
    }
    // Stacking a single frame would not show that separate batches share their codes.
    ASSERT_GT(frames.size(), 1u);
    // The input is used up, yet the cache is still on: the reader holds it for its whole life, not
    // per call.
    EXPECT_TRUE(string_cache_enabled());
    // Frames of different calls stack: their maps come from one cache generation.
    ASSERT_OK_AND_ASSIGN(DataFrame all, accumulate_frames_vertical(std::move(frames)));
    EXPECT_EQ(texts_of(all.columns()[1].materialized_series()), in.c);
    EXPECT_EQ(texts_of(all.columns()[2].materialized_series()), in.e);
  }
  // Leaving the block destroyed the reader, and that alone must let the cache go.
  EXPECT_FALSE(string_cache_enabled());
}

}  // namespace
}  // namespace vexil::io
