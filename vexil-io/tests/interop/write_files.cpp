// Writes Parquet files with the engine's writer for independent readers to check: per file the
// .parquet, and a .json with the expected column names, rows (values as text, null as null), row
// group count, codec and, per column, whether its first chunk is dictionary-encoded. Also writes
// nested_schema.b64, the "ARROW:schema" text of a schema with views inside a struct.
// Usage: parquet_write_files <output directory>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-io/parquet/write/batched_writer.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"
#include "vexil-parquet/parquet/write/file_sink.h"
#include "vexil-utils/file.h"

using namespace vexil;

namespace {

using Cell = std::optional<std::string>;

// One column of an expected file, with every cell kept as text. build_piece parses that text into
// typed values and write_file copies it unchanged into the JSON, so a cell must be spelled just as
// the checker prints the value. All columns of one file need the same chunk count and chunk
// lengths, because the JSON loop takes both from the first column.
struct Col {
  std::string name;
  DataType dtype;
  std::vector<std::vector<Cell>> chunks;  // one row group per chunk
  // An expectation for the checker alone: it goes into the JSON and is not handed to the writer,
  // so it has to agree with the choice the writer makes by itself.
  bool dictionary = false;
  // Categorical columns: built under a hold of the string cache (a Global map) or not (Local).
  bool global = false;
};

// Escapes quotes and backslashes; other bytes, UTF-8 included, pass through as they are. Texts
// given here must hold no control characters, which JSON does not allow raw inside a string.
std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Turns one chunk into a Series of the column's type, an empty cell becoming a null. Number cells
// must parse, since std::stoll and std::stod throw on text that does not start with a number.
Series build_piece(const Col& c, const std::vector<Cell>& chunk) {
  switch (c.dtype.tag()) {
    case DTag::Boolean: {
      std::vector<std::optional<bool>> v;
      for (const Cell& x : chunk) v.push_back(x ? std::optional<bool>(*x == "true") : std::nullopt);
      return wrap_column_as_series(BooleanColumn::from_options(NameStr(c.name), v));
    }
    case DTag::Int64: {
      std::vector<std::optional<int64_t>> v;
      for (const Cell& x : chunk) v.push_back(x ? std::optional<int64_t>(std::stoll(*x)) : std::nullopt);
      return wrap_column_as_series(Int64Column::from_options(NameStr(c.name), v));
    }
    case DTag::Float64: {
      std::vector<std::optional<double>> v;
      for (const Cell& x : chunk) v.push_back(x ? std::optional<double>(std::stod(*x)) : std::nullopt);
      return wrap_column_as_series(Float64Column::from_options(NameStr(c.name), v));
    }
    default: {
      std::vector<std::optional<std::string_view>> v;
      // The views point into the cells of `chunk`, which stay alive for the whole call.
      for (const Cell& x : chunk) v.push_back(x ? std::optional<std::string_view>(*x) : std::nullopt);
      StringColumn texts = StringColumn::from_options(NameStr(c.name), v);
      if (c.dtype.is(DTag::Categorical)) {
        // Local or Global is not chosen here: it depends on whether build holds the string cache
        // around this call.
        return wrap_column_as_series(string_column_to_categorical(texts, c.dtype.category_order()));
      }
      if (c.dtype.is(DTag::Enum)) {
        // The categories come from the declared type and not from the cells, so the list passed on
        // includes one that no row uses.
        auto e = enum_column_from_strings(texts, c.dtype.category_map()->categories(), CategoryOrder::Physical);
        if (!e) {
          std::cerr << e.error().display() << "\n";
          std::exit(1);
        }
        return wrap_column_as_series(std::move(*e));
      }
      return wrap_column_as_series(std::move(texts));
    }
  }
}

Series build(const Col& c) {
  // Declared outside the loop so that it lives until the return: all pieces of a Global column are
  // built and appended under a single hold.
  std::optional<StringCacheHolder> hold;
  if (c.global) hold.emplace();
  std::optional<Series> out;
  for (const auto& chunk : c.chunks) {
    Series piece = build_piece(c, chunk);
    if (!out) {
      out = piece;
    } else if (auto st = series_append(*out, piece); !st) {
      std::cerr << st.error().display() << "\n";
      std::exit(1);
    }
  }
  // Needs at least one chunk. The empty file meets this with one chunk of zero rows.
  return *out;
}

// Returns 0, or 1 after printing the error of the step that failed. The JSON is opened once the
// writer has finished, so a failure before that writes no expectations for the file.
int write_file(const std::string& dir, const std::string& name, const std::vector<Col>& cols,
               io::WriteCompression::Kind codec, const char* codec_name) {
  std::vector<Column> columns;
  Schema schema;
  size_t height = 0;
  for (const Col& c : cols) {
    Series s = build(c);
    // The last column's length wins, which is right as long as all columns are equally long.
    height = s.len();
    // Taken from the built Series and not from c.dtype, because the declared categorical types
    // carry a null map.
    schema.insert(NameStr(c.name), s.dtype());
    columns.emplace_back(std::move(s));
  }
  DataFrame frame(height, std::move(columns));
  auto file = create_file(dir + "/" + name + ".parquet");
  if (!file) return std::cerr << file.error().display() << "\n", 1;
  io::ParquetWriteOptions options;
  options.compression.kind = codec;
  auto writer = io::ParquetBatchedWriter::try_new(std::make_unique<parquet::FileSink>(std::move(*file)), schema, options);
  if (!writer) return std::cerr << writer.error().display() << "\n", 1;
  auto groups = (*writer)->encode_frame(frame);
  if (!groups) return std::cerr << groups.error().display() << "\n", 1;
  // Counted before the groups are moved into the writer on the next line.
  const size_t n_groups = groups->size();
  if (auto st = (*writer)->write_row_groups(std::move(*groups)); !st) return std::cerr << st.error().display() << "\n", 1;
  if (auto size = (*writer)->finish(); !size) return std::cerr << size.error().display() << "\n", 1;

  std::ofstream js(dir + "/" + name + ".json");
  js << "{\"codec\": \"" << codec_name << "\", \"row_groups\": " << n_groups << ", \"columns\": [";
  for (size_t i = 0; i < cols.size(); ++i) {
    js << (i ? ", " : "") << "{\"name\": " << json_text(cols[i].name) << ", \"type\": \"" << dtag_name(cols[i].dtype.tag())
       << "\", \"dictionary\": " << (cols[i].dictionary ? "true" : "false") << "}";
  }
  js << "], \"rows\": [";
  bool first_row = true;
  // Rows are listed chunk after chunk, the order in which build appended the pieces.
  for (size_t chunk = 0; chunk < cols[0].chunks.size(); ++chunk) {
    for (size_t r = 0; r < cols[0].chunks[chunk].size(); ++r) {
      js << (first_row ? "" : ",\n") << "[";
      first_row = false;
      for (size_t i = 0; i < cols.size(); ++i) {
        const Cell& x = cols[i].chunks[chunk][r];
        js << (i ? ", " : "") << (x ? json_text(*x) : std::string("null"));
      }
      js << "]";
    }
  }
  js << "]}\n";
  return 0;
}

// A quarter is exact in binary, so 17 digits add no rounding noise: -1999 gives "-499.75" and
// -2000 gives "-500".
std::string float_text(int64_t quarter) {
  // Quarters print the same in C++ and in JavaScript.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", double(quarter) / 4);
  return buf;
}

// The standard frame: booleans, integers of few and of many values, floats, texts of few and of
// many values; nulls in every column; `groups` row groups of `rows` rows each.
std::vector<Col> standard(size_t groups, size_t rows) {
  std::vector<Col> cols = {{"b", DataType::boolean(), {}, false},       {"few_i", DataType::int64(), {}, true},
                           {"many_i", DataType::int64(), {}, false},   {"f", DataType::float64(), {}, false},
                           {"few_s", DataType::string(), {}, true},    {"many_s", DataType::string(), {}, false}};
  // Runs on across the groups, so later groups continue the values instead of repeating the first
  // group's.
  size_t k = 0;
  for (size_t g = 0; g < groups; ++g) {
    for (Col& c : cols) c.chunks.emplace_back();
    for (size_t r = 0; r < rows; ++r, ++k) {
      // One flag for the whole row: rows 3, 14, 25 and so on are null in all six columns at once.
      const bool null = k % 11 == 3;
      auto cell = [&](std::string v) { return null ? Cell() : Cell(std::move(v)); };
      cols[0].chunks[g].push_back(cell(k % 3 == 0 ? "true" : "false"));
      // Seven distinct values, from -3000000 to 3000018.
      cols[1].chunks[g].push_back(cell(std::to_string(int64_t(k % 7) * 1000003 - 3000000)));
      // A new value in each row. It starts at -2^40 and turns positive at k = 415, so files with
      // more rows than that hold both signs.
      cols[2].chunks[g].push_back(cell(std::to_string(int64_t(k) * 2654435761LL - (int64_t(1) << 40))));
      cols[3].chunks[g].push_back(cell(float_text(int64_t(k % 4001) - 2000)));
      cols[4].chunks[g].push_back(cell("kind-" + std::to_string(k % 5)));
      // 1000003 is prime, so the number does not repeat within the 300000 rows of the largest
      // file. Even rows add non-ASCII text.
      cols[5].chunks[g].push_back(cell("value " + std::to_string(k * 7919 % 1000003) + (k % 2 ? "" : " ünïcode")));
    }
  }
  return cols;
}

// Categorical columns of a Local and of a Global map, of both orders, and an Enum with an unused
// category, with nulls, over `groups` row groups.
std::vector<Col> categorical(size_t groups, size_t rows) {
  arrow::Utf8ViewBuilder levels;
  // The order differs from that of kLevels below, so an Enum's category order cannot be mistaken
  // for the order of first appearance.
  for (const char* t : {"high", "unused", "low", "mid"}) levels.push_value(std::string_view(t));
  const DataType enum_type = DataType::enum_(category_map_from_local_categories(std::move(levels).finish()));
  std::vector<Col> cols = {{"local", DataType::categorical(nullptr, CategoryOrder::Physical), {}, true, false},
                           {"global", DataType::categorical(nullptr, CategoryOrder::Lexical), {}, true, true},
                           {"level", enum_type, {}, true, false}};
  const char* kLevels[] = {"low", "mid", "high"};
  size_t k = 0;
  for (size_t g = 0; g < groups; ++g) {
    for (Col& c : cols) c.chunks.emplace_back();
    for (size_t r = 0; r < rows; ++r, ++k) {
      auto cell = [&](bool null, std::string v) { return null ? Cell() : Cell(std::move(v)); };
      // Adding g shifts the start: with 1500 rows a group, the groups begin with "kind 0", "kind
      // 1" and "kind 2". The separately built Local pieces therefore meet their categories in
      // different orders before series_append joins them.
      cols[0].chunks[g].push_back(cell(k % 9 == 2, "kind " + std::to_string((k + g) % 6)));
      // 97 distinct categories, as 97 is prime and does not divide 31.
      cols[1].chunks[g].push_back(cell(k % 13 == 5, "category ünïcode " + std::to_string(k * 31 % 97)));
      cols[2].chunks[g].push_back(cell(k % 7 == 1, kLevels[k % 3]));
    }
  }
  return cols;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return std::cerr << "usage: parquet_write_files <output directory>\n", 2;
  const std::string dir = argv[1];
  using K = io::WriteCompression::Kind;
  // Results are OR-ed so that a file that fails to write does not stop the ones after it, while
  // the exit code still reports it.
  int rc = 0;
  rc |= write_file(dir, "standard", standard(3, 2000), K::Zstd, "ZSTD");
  // Chunks over 1 MiB: pages split; the many-valued columns stay plain.
  rc |= write_file(dir, "large", standard(2, 150000), K::Zstd, "ZSTD");
  // One row is one distinct value: every column that can take a dictionary takes it.
  auto one = standard(1, 1);
  // Booleans and floats keep the false they got from standard.
  for (Col& c : one) c.dictionary = c.dtype.tag() == DTag::Int64 || c.dtype.tag() == DTag::String;
  rc |= write_file(dir, "one_row", one, K::Zstd, "ZSTD");
  // An empty frame has no record batch, so no row group.
  rc |= write_file(dir, "empty", standard(1, 0), K::Zstd, "ZSTD");
  auto nulls = standard(1, 50);
  for (Col& c : nulls) {
    // Clearing chunk 0 clears everything, since this frame has a single group.
    for (Cell& x : c.chunks[0]) x.reset();
    c.dictionary = c.dtype.tag() == DTag::Int64 || c.dtype.tag() == DTag::String;
  }
  rc |= write_file(dir, "all_null", nulls, K::Zstd, "ZSTD");
  const std::pair<K, const char*> codecs[] = {
      {K::Uncompressed, "UNCOMPRESSED"}, {K::Snappy, "SNAPPY"}, {K::Gzip, "GZIP"}, {K::Brotli, "BROTLI"},
      {K::Lz4Raw, "LZ4_RAW"}};
  // The name serves both as part of the file name and as the codec the JSON expects.
  for (auto [k, name] : codecs) {
    rc |= write_file(dir, std::string("codec_") + name, standard(2, 500), k, name);
  }

  rc |= write_file(dir, "categorical", categorical(3, 1500), K::Zstd, "ZSTD");

  // Views inside a struct, next to a required top-level integer, so the stored text covers nesting
  // as well as both nullabilities.
  IndexedSchema<arrow::Field> nested;
  nested.insert(NameStr("s"), arrow::Field(NameStr("s"),
                                           arrow::ArrowDataType::struct_({arrow::Field(NameStr("t"), arrow::ArrowDataType::utf8_view(), true),
                                                                          arrow::Field(NameStr("b"), arrow::ArrowDataType::binary_view(), true)}),
                                           true));
  nested.insert(NameStr("top"), arrow::Field(NameStr("top"), arrow::ArrowDataType::int64(), false));
  std::ofstream(dir + "/nested_schema.b64") << *parquet::arrow_schema_metadata_entry(nested).value << "\n";
  return rc;
}
