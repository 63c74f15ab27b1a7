// Writes nested Parquet files with the engine's writer for independent readers to check: per
// file the .parquet and a .json with the column names and the expected rows as JSON values
// (lists as arrays, structs as objects, maps as arrays of {key, value}, dates as "YYYY-MM-DD").
// Usage: parquet_write_nested_files <output directory>
#include <fstream>
#include <iostream>

#include "vexil-io/tests/support/nested_parquet.h"

using namespace vexil;
using namespace vexil::io::testing;

namespace {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

std::string date_text(int32_t days) {
  // Civil date of a day count since 1970-01-01.
  int64_t z = int64_t(days) + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return fmt::format("\"{:04}-{:02}-{:02}\"", y, m, d);
}

std::string json_of(const arrow::Array& a, size_t i);

template <class L>
std::string list_json(const L& l, size_t i) {
  const auto [s, e] = l.offsets().start_end(i);
  std::string out = "[";
  for (auto k = s; k < e; ++k) out += (k == s ? "" : ",") + json_of(l.values(), size_t(k));
  return out + "]";
}

std::string json_of(const arrow::Array& a, size_t i) {
  if (a.is_null(i)) return "null";
  if (a.dtype().is(arrow::ArrowTypeTag::Date32)) {
    return date_text(arrow::array_cast<arrow::PrimitiveArray<int32_t>>(a).values()[i]);
  }
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int64_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int32_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<double>>(a)) return fmt::format("{}", p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::BooleanArray>(a)) return p->value(i) ? "true" : "false";
  if (const auto* p = arrow::array_as<arrow::Utf8ViewArray>(a)) {
    const auto v = p->value(i);
    return quoted(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
  }
  if (const auto* l = arrow::array_as<arrow::ListArray<int64_t>>(a)) return list_json(*l, i);
  if (const auto* l = arrow::array_as<arrow::MapArray>(a)) {
    const auto [s, e] = l->offsets().start_end(i);
    std::string out = "[";
    for (auto k = s; k < e; ++k) out += (k == s ? "" : ",") + json_of(l->field(), size_t(k));
    return out + "]";
  }
  if (const auto* l = arrow::array_as<arrow::FixedSizeListArray>(a)) {
    const size_t w = l->dtype().strip_extension().fixed_size();
    std::string out = "[";
    for (size_t k = 0; k < w; ++k) out += (k == 0 ? "" : ",") + json_of(l->values(), i * w + k);
    return out + "]";
  }
  if (const auto* s = arrow::array_as<arrow::StructArray>(a)) {
    std::string out = "{";
    for (size_t k = 0; k < s->children().size(); ++k) {
      out += (k == 0 ? "" : ",") + quoted(s->fields()[k].name.view()) + ":" + json_of(*s->children()[k], i);
    }
    return out + "}";
  }
  return "\"?\"";
}

// `values` (the written batches when absent) gives the expected rows.
int write(const std::string& dir, const std::string& name, const std::vector<std::string>& names,
          const std::vector<std::vector<arrow::ArrayRef>>& batches, parquet::PageWriteOptions options,
          const std::vector<std::vector<arrow::ArrayRef>>* values = nullptr) {
  std::vector<arrow::Field> fields;
  for (size_t i = 0; i < names.size(); ++i) fields.emplace_back(NameStr(names[i]), batches[0][i]->dtype(), true);
  auto file = write_arrays(fields, batches, options);
  if (!file) {
    std::cerr << name << ": " << file.error().display() << "\n";
    return 1;
  }
  std::ofstream(dir + "/" + name + ".parquet", std::ios::binary)
      .write(reinterpret_cast<const char*>(file->data()), std::streamsize(file->size()));
  std::ofstream json(dir + "/" + name + ".json");
  json << "{\"columns\":[";
  for (size_t i = 0; i < names.size(); ++i) json << (i ? "," : "") << quoted(names[i]);
  json << "],\"rows\":[";
  bool first = true;
  for (const auto& b : values ? *values : batches) {
    for (size_t r = 0; r < b[0]->len(); ++r) {
      json << (first ? "" : ",\n") << "[";
      first = false;
      for (size_t c = 0; c < b.size(); ++c) json << (c ? "," : "") << json_of(*b[c], r);
      json << "]";
    }
  }
  json << "]}\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: parquet_write_nested_files <directory>\n";
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<std::string> lists = {"l_i64", "l_f64", "l_str", "l_bool", "l_date", "ll"};
  int rc = 0;
  for (auto v : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    std::vector<std::vector<arrow::ArrayRef>> batches;
    batches.push_back(list_columns(0, 3000));
    batches.push_back(list_columns(3000, 4100));
    parquet::PageWriteOptions options;
    options.version = v;
    options.data_page_size = 512;
    options.compression = parquet::PageCompression(parquet::PageCodec::Zstd);
    rc |= write(dir, v == parquet::DataPageVersion::V1 ? "nested_lists_v1" : "nested_lists_v2", lists, batches, options);
  }
  // Lists of dictionary leaves, the second row group's lists starting inside their child.
  const DictionaryListColumns dict = dictionary_list_columns(4100);
  for (auto v : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    std::vector<std::vector<arrow::ArrayRef>> batches, values;
    for (auto [offset, length] : {std::pair<size_t, size_t>{0, 3000}, std::pair<size_t, size_t>{3000, 1100}}) {
      batches.push_back(sliced(dict.dictionary, offset, length));
      values.push_back(sliced(dict.plain, offset, length));
    }
    parquet::PageWriteOptions options;
    options.version = v;
    rc |= write(dir, v == parquet::DataPageVersion::V1 ? "nested_dictionary_v1" : "nested_dictionary_v2",
                {"ld_str", "ld_i64", "lld_str"}, batches, options, &values);
  }
  std::vector<std::vector<arrow::ArrayRef>> batches;
  batches.push_back(struct_columns());
  rc |= write(dir, "nested_struct_map", {"s", "fsl", "m", "ls"}, batches, parquet::PageWriteOptions{});
  // The fixed-size list alone: its stored Arrow schema says FixedSizeList.
  std::vector<std::vector<arrow::ArrayRef>> fixed(1);
  fixed[0].push_back(std::move(batches[0][1]));
  rc |= write(dir, "nested_fixed_size_list", {"fsl"}, fixed, parquet::PageWriteOptions{});
  return rc;
}
