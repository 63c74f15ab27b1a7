// Writes nested Parquet files with the engine's writer for independent readers to check: per
// file the .parquet and a .json with the column names and the expected rows as JSON values
// (lists as arrays, structs as objects, maps as arrays of {key, value}, dates as "YYYY-MM-DD",
// decimals as numbers, intervals as their milliseconds at 30 days a month). Files written with
// delta encodings, 256-bit decimals and intervals are among them; a file's JSON may name the
// readers that take it and the statistics it must carry.
// Usage: parquet_write_nested_files <output directory>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>

#include "vexil-arrow/array/binary/binary.h"

#include "vexil-io/tests/support/nested_parquet.h"

using namespace vexil;
using namespace vexil::io::testing;

namespace {

// Used for string values, column names and struct keys alike. Escapes quotes and backslashes and
// passes other bytes through, so the texts must hold no control characters.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Counts in years that begin on 1 March, which puts the leap day last and lets plain integer
// arithmetic find year, month and day. The quotes are part of the result, so it goes into the JSON
// as it is. Day 0 gives z = 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, and so
// "1970-01-01".
std::string date_text(int32_t days) {
  // Civil date of a day count since 1970-01-01.
  int64_t z = int64_t(days) + 719468;
  // Division in C++ rounds toward zero, so negative days are shifted first to round down: z = -1
  // belongs to era -1 with doe 146096, not to era 0 with doe -1.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March on come in runs of five that last 153 days; mp is 0 for March and 11 for
  // February.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return fmt::format("\"{:04}-{:02}-{:02}\"", y, m, d);
}

// Declared ahead because list_json and json_of call each other for nested values.
std::string json_of(const arrow::Array& a, size_t i);

template <class L>
std::string list_json(const L& l, size_t i) {
  // The offsets are positions in the child and need not begin at zero, so a sliced list reads its
  // own elements. An empty range gives "[]".
  const auto [s, e] = l.offsets().start_end(i);
  std::string out = "[";
  for (auto k = s; k < e; ++k) out += (k == s ? "" : ",") + json_of(l.values(), size_t(k));
  return out + "]";
}

// An unscaled decimal as the text of its number.
std::string decimal_text(arrow::i128 v, size_t scale) {
  const bool neg = v < 0;
  auto u = neg ? (unsigned __int128)(-v) : (unsigned __int128)v;
  std::string digits;
  // The loop runs at least once, so zero yields the digit "0" and not an empty text.
  do {
    digits.insert(digits.begin(), char('0' + int(u % 10)));
    u /= 10;
  } while (u != 0);
  // Pads until one digit stands before the point: -700 at scale 3 has digits "700", becomes
  // "0700", and ends as "-0.700".
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  if (scale > 0) digits.insert(digits.size() - scale, ".");
  return (neg ? "-" : "") + digits;
}

// Gives row i of any supported array as JSON text, recursing into lists, maps and structs. The
// order of the tests matters: types that share a storage type with plain integers, such as dates
// and intervals, must be recognized before the integer branches, or they would print as bare
// numbers.
std::string json_of(const arrow::Array& a, size_t i) {
  if (a.is_null(i)) return "null";
  const arrow::ArrowDataType& t = a.dtype().strip_extension();
  if (a.dtype().is(arrow::ArrowTypeTag::Date32)) {
    return date_text(arrow::array_cast<arrow::PrimitiveArray<int32_t>>(a).values()[i]);
  }
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<arrow::i128>>(a)) {
    return decimal_text(p->values()[i], t.scale());
  }
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<arrow::i256>>(a)) {
    // Written up to precision 38: the low 128 bits are the value.
    const auto& w = p->values()[i].words;
    // The casts keep the two's complement bits, so a negative value keeps its sign although the
    // two upper words are ignored.
    return decimal_text(arrow::i128(((unsigned __int128)w[1] << 64) | w[0]), t.scale());
  }
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<arrow::days_ms>>(a)) {
    // Three days and 500 ms become 259200500.
    return std::to_string(int64_t(p->values()[i].days) * 86400000 + p->values()[i].milliseconds);
  }
  // Day-time intervals have already returned above, so the values left here are 32-bit month
  // counts. 14 months become 14 * 30 * 86400000 = 36288000000, which needs the 64-bit product.
  if (t.is(arrow::ArrowTypeTag::Interval)) {
    return std::to_string(int64_t(arrow::array_cast<arrow::PrimitiveArray<int32_t>>(a).values()[i]) * 30 * 86400000);
  }
  // std::to_string promotes the 8-bit value to int, so it prints as a number and not as a
  // character.
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int8_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int16_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<uint8_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<uint16_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<uint32_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<uint64_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::Utf8Array<int64_t>>(a)) {
    const auto v = p->value(i);
    return quoted(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
  }
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int64_t>>(a)) return std::to_string(p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<int32_t>>(a)) return std::to_string(p->values()[i]);
  // fmt prints the shortest text that reads back as the same double.
  if (const auto* p = arrow::array_as<arrow::PrimitiveArray<double>>(a)) return fmt::format("{}", p->values()[i]);
  if (const auto* p = arrow::array_as<arrow::BooleanArray>(a)) return p->value(i) ? "true" : "false";
  if (const auto* p = arrow::array_as<arrow::Utf8ViewArray>(a)) {
    const auto v = p->value(i);
    return quoted(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()));
  }
  if (const auto* l = arrow::array_as<arrow::ListArray<int64_t>>(a)) return list_json(*l, i);
  // The child holds the entries as structs, so each one is printed by the struct branch below.
  if (const auto* l = arrow::array_as<arrow::MapArray>(a)) {
    const auto [s, e] = l->offsets().start_end(i);
    std::string out = "[";
    for (auto k = s; k < e; ++k) out += (k == s ? "" : ",") + json_of(l->field(), size_t(k));
    return out + "]";
  }
  if (const auto* l = arrow::array_as<arrow::FixedSizeListArray>(a)) {
    const size_t w = l->dtype().strip_extension().fixed_size();
    std::string out = "[";
    // There are no offsets: row i owns the w child values from i * w on.
    for (size_t k = 0; k < w; ++k) out += (k == 0 ? "" : ",") + json_of(l->values(), i * w + k);
    return out + "]";
  }
  if (const auto* s = arrow::array_as<arrow::StructArray>(a)) {
    std::string out = "{";
    for (size_t k = 0; k < s->children().size(); ++k) {
      // Children are as long as the struct, so the same row index applies to each. A null struct
      // has returned "null" at the top.
      out += (k == 0 ? "" : ",") + quoted(s->fields()[k].name.view()) + ":" + json_of(*s->children()[k], i);
    }
    return out + "}";
  }
  // A type with no branch above prints as this placeholder instead of stopping the program, so a
  // new column type needs a branch of its own.
  return "\"?\"";
}

// `values` (the written batches when absent) gives the expected rows.
// What a file's JSON adds for the checker: the leaf encodings to write with (one list per
// column), columns written required, the readers that take the file, intervals and statistics.
struct Extra {
  std::optional<std::vector<std::vector<parquet::Encoding>>> encodings;
  // Names, matched in write, where a listed column becomes a non-nullable field. Such a column
  // must hold no nulls.
  std::vector<std::string> required;
  std::string json;  // more members of the JSON object, each with a leading comma
};

// Writes one Parquet file and its JSON, and returns 1 if the encoding fails. Columns are matched
// to `names` by position in every batch, and field types come from the first batch, so all batches
// must agree in order and type.
int write(const std::string& dir, const std::string& name, const std::vector<std::string>& names,
          const std::vector<std::vector<arrow::ArrayRef>>& batches, parquet::PageWriteOptions options,
          const std::vector<std::vector<arrow::ArrayRef>>* values = nullptr, const Extra& extra = {}) {
  std::vector<arrow::Field> fields;
  for (size_t i = 0; i < names.size(); ++i) {
    const bool required = std::find(extra.required.begin(), extra.required.end(), names[i]) != extra.required.end();
    fields.emplace_back(NameStr(names[i]), batches[0][i]->dtype(), !required);
  }
  auto file = write_arrays(fields, batches, options, extra.encodings);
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
  // json_of has no branch for dictionary arrays, so files with dictionary leaves pass the same
  // rows as plain arrays in `values`. Both must have the same order and row count.
  for (const auto& b : values ? *values : batches) {
    // The first column sets the row count for the batch.
    for (size_t r = 0; r < b[0]->len(); ++r) {
      json << (first ? "" : ",\n") << "[";
      first = false;
      for (size_t c = 0; c < b.size(); ++c) json << (c ? "," : "") << json_of(*b[c], r);
      json << "]";
    }
  }
  json << "]" << extra.json << "}\n";
  return 0;
}

// Pseudo-random integers that are the same in every run for a given seed. About two in five are
// the type's lowest or highest value, so differences between neighbours can exceed the type's
// range, the hard case for delta encoding.
template <class T>
arrow::ArrayRef ints(size_t n, bool nulls, uint64_t seed, arrow::ArrowDataType dtype) {
  std::vector<Opt<T>> v;
  uint64_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    // Steps once per row whether or not nulls are wanted, and unsigned overflow simply wraps. The
    // choices below use higher bits, because the low bits of such a generator repeat after short
    // periods.
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    T value;
    switch ((x >> 33) % 5) {
      case 0: value = std::numeric_limits<T>::min(); break;
      case 1: value = std::numeric_limits<T>::max(); break;
      // The cast wraps for narrow types, which is fine here as the values need not grow.
      default: value = T(T(i) + T((x >> 40) % 100)); break;
    }
    v.push_back(nulls && (x >> 20) % 6 == 0 ? std::nullopt : Opt<T>(value));
  }
  return prim<T>(v, std::move(dtype));
}

template <class B>
arrow::ArrayRef texts(size_t n, bool nulls) {
  B b;
  for (size_t i = 0; i < n; ++i) {
    // Nulls at rows 3, 10, 17 and so on, beside empty strings at multiples of five, so a reader
    // that confuses the two is caught.
    if (nulls && i % 7 == 3) {
      b.push_null();
    } else {
      // Lengths vary from row to row: row 1 is "text 919x" with 9 bytes and row 16 has 24. Arrow
      // views keep up to 12 bytes inline, so both of their forms occur.
      const std::string s = i % 5 == 0 ? std::string() : "text " + std::to_string(i * 7919 % 1000) + std::string(i % 17, 'x');
      if constexpr (std::is_same_v<B, arrow::LargeUtf8Builder>) {
        (void)b.try_push(std::string_view(s));
      } else {
        b.push_value(std::string_view(s));
      }
    }
  }
  if constexpr (std::is_same_v<B, arrow::LargeUtf8Builder>) {
    return b.take_boxed();
  } else {
    return std::move(b).finish().boxed_clone();
  }
}

// Integer, date and byte-array columns, required and optional, written with delta encodings.
int write_delta(const std::string& dir) {
  std::vector<std::string> names;
  std::vector<std::vector<arrow::ArrayRef>> batches(2);
  Extra extra;
  extra.encodings.emplace();
  const size_t rows[] = {2000, 900};
  using E = parquet::Encoding;
  // Appends one column to both row groups together with its name and encoding, which keeps the
  // three lists parallel. The name is pushed after the loop so that both groups see the same
  // names.size(); the first column gets seeds 0 and 1.
  auto add = [&](const std::string& name, E e, auto make) {
    for (size_t g = 0; g < 2; ++g) batches[g].push_back(make(rows[g], 31 * names.size() + g));
    names.push_back(name);
    extra.encodings->push_back({e});
  };
  for (bool req : {false, true}) {
    const std::string sfx = req ? "_req" : "";
    const bool nulls = !req;
    using T = arrow::ArrowDataType;
    add("i8" + sfx, E::DeltaBinaryPacked, [&](size_t n, uint64_t s) { return ints<int8_t>(n, nulls, s, T::int8()); });
    add("i16" + sfx, E::DeltaBinaryPacked, [&](size_t n, uint64_t s) { return ints<int16_t>(n, nulls, s, T::int16()); });
    add("i32" + sfx, E::DeltaBinaryPacked, [&](size_t n, uint64_t s) { return ints<int32_t>(n, nulls, s, T::int32()); });
    add("i64" + sfx, E::DeltaBinaryPacked, [&](size_t n, uint64_t s) { return ints<int64_t>(n, nulls, s, T::int64()); });
    add("u8" + sfx, E::DeltaBinaryPacked, [&](size_t n, uint64_t s) { return ints<uint8_t>(n, nulls, s, T::uint8()); });
    add("u16" + sfx, E::DeltaBinaryPacked, [&](size_t n, uint64_t s) { return ints<uint16_t>(n, nulls, s, T::uint16()); });
    add("u32" + sfx, E::DeltaBinaryPacked, [&](size_t n, uint64_t s) { return ints<uint32_t>(n, nulls, s, T::uint32()); });
    add("u64" + sfx, E::DeltaBinaryPacked, [&](size_t n, uint64_t s) { return ints<uint64_t>(n, nulls, s, T::uint64()); });
    add("date" + sfx, E::DeltaBinaryPacked, [&](size_t n, uint64_t s) {
      // Days within the years both readers print.
      std::vector<Opt<int32_t>> v;
      // The remainder lies in 0 to 39999, so the dates run from 1961 to 2071, on both sides of day
      // 0.
      for (size_t i = 0; i < n; ++i) v.push_back(nulls && i % 9 == 4 ? std::nullopt : Opt<int32_t>(int32_t((i * s) % 40000) - 3000));
      return prim<int32_t>(v, T::date32());
    });
    add("t_large" + sfx, E::DeltaLengthByteArray, [&](size_t n, uint64_t) { return texts<arrow::LargeUtf8Builder>(n, nulls); });
    add("t_view" + sfx, E::DeltaLengthByteArray, [&](size_t n, uint64_t) { return texts<arrow::Utf8ViewBuilder>(n, nulls); });
    if (req) {
      // Both passes add the same eleven columns, so after the second one the back half of the
      // names, 11 to 21, is the required half. A column added for one pass alone would break this
      // split.
      for (size_t k = names.size() / 2; k < names.size(); ++k) extra.required.push_back(names[k]);
    }
  }
  parquet::PageWriteOptions options;
  // Small pages, so that longer columns span several of them and each page begins its own delta
  // sequence.
  options.data_page_size = 2048;
  options.compression = parquet::PageCompression(parquet::PageCodec::Snappy);
  return write(dir, "delta_encodings", names, batches, options, nullptr, extra);
}

// 256-bit decimals of precisions 9, 18 and 38 and a 128-bit one, flat and in lists, with negative
// and positive values so that the statistics need the signed order.
int write_decimals(const std::string& dir) {
  using T = arrow::ArrowDataType;
  const std::vector<Opt<arrow::i128>> unscaled = {-700, 12345, std::nullopt, 3, -9007199254740991LL, 0};
  auto wide = [&](size_t p, size_t s) {
    std::vector<Opt<arrow::i256>> v;
    for (const auto& x : unscaled) {
      // Nine digits cannot hold -9007199254740991, so it is replaced by the lowest nine-digit
      // number. The row is cut off again below, yet the array built here must already fit its
      // precision.
      if (x && p <= 9 && (*x > 999999999 || *x < -999999999)) {
        v.push_back(arrow::i256_from_i128(-999999999));
      } else {
        v.push_back(x ? Opt<arrow::i256>(arrow::i256_from_i128(*x)) : std::nullopt);
      }
    }
    return prim<arrow::i256>(v, T::decimal256(p, s));
  };
  std::vector<std::vector<arrow::ArrayRef>> batches(1);
  batches[0].push_back(wide(9, 2));
  batches[0].push_back(wide(18, 3));
  batches[0].push_back(wide(38, 10));
  batches[0].push_back(prim<arrow::i128>({1234, std::nullopt, -1, 9999, -9999, 5}, T::decimal(4, 2)));
  // The counts other than -1 add up to the child's six values, 2 + 0 + 4.
  batches[0].push_back(large_list({2, -1, 0, 4}, wide(38, 10)));
  batches[0].push_back(large_list({3, 0, -1, 3}, prim<arrow::i128>({150, std::nullopt, -9999, 1, 2, 3}, T::decimal(4, 2))));
  // Cut the flat columns to the lists' four rows.
  for (size_t c = 0; c < 4; ++c) batches[0][c] = batches[0][c]->slice_copy(0, 4);
  Extra extra;
  // Lowest and highest of the four rows kept, -700 and 12345, at scales 2, 3 and 10. Changing the
  // first four entries of `unscaled` or a scale means changing these texts too.
  extra.json = R"(,"stats":{"d9":["-7.00","123.45"],"d18":["-0.700","12.345"],"d38":["-0.0000000700","0.0000012345"]})";
  return write(dir, "decimal256", {"d9", "d18", "d38", "d4", "ld38", "ld4"}, batches, parquet::PageWriteOptions{},
               nullptr, extra);
}

// Day-time and year-month intervals, flat and in lists (hyparquet reads no intervals).
int write_intervals(const std::string& dir) {
  using T = arrow::ArrowDataType;
  const auto dt = T::interval(arrow::IntervalUnit::DayTime), ym = T::interval(arrow::IntervalUnit::YearMonth);
  // 86399999 ms is one short of a full day, so a reader that mixes up the day and millisecond
  // parts gives a different total.
  const std::vector<Opt<arrow::days_ms>> days = {arrow::days_ms{3, 500}, std::nullopt, arrow::days_ms{0, 86399999},
                                                 arrow::days_ms{1, 0}};
  std::vector<std::vector<arrow::ArrayRef>> batches(1);
  batches[0].push_back(prim<arrow::days_ms>(days, dt));
  batches[0].push_back(prim<int32_t>({14, std::nullopt, 0, 1}, ym));
  batches[0].push_back(large_list({1, -1, 0, 3}, prim<arrow::days_ms>(days, dt)));
  batches[0].push_back(large_list({2, 0, -1, 2}, prim<int32_t>({14, std::nullopt, 0, 1}, ym)));
  Extra extra;
  // All four columns are listed as intervals, since their rows stand in the JSON as plain
  // millisecond counts.
  extra.json = R"(,"readers":["duckdb"],"intervals":["dt","ym","ldt","lym"])";
  return write(dir, "intervals", {"dt", "ym", "ldt", "lym"}, batches, parquet::PageWriteOptions{}, nullptr, extra);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: parquet_write_nested_files <directory>\n";
    return 2;
  }
  const std::string dir = argv[1];
  // Must follow the order of the columns that list_columns returns, since write pairs them by
  // position.
  const std::vector<std::string> lists = {"l_i64", "l_f64", "l_str", "l_bool", "l_date", "ll"};
  int rc = 0;
  for (auto v : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    std::vector<std::vector<arrow::ArrayRef>> batches;
    batches.push_back(list_columns(0, 3000));
    batches.push_back(list_columns(3000, 4100));
    parquet::PageWriteOptions options;
    options.version = v;
    // Far smaller than a column of 3000 rows needs, so the lists spread over many pages.
    options.data_page_size = 512;
    options.compression = parquet::PageCompression(parquet::PageCodec::Zstd);
    rc |= write(dir, v == parquet::DataPageVersion::V1 ? "nested_lists_v1" : "nested_lists_v2", lists, batches, options);
  }
  // Lists of dictionary leaves, the second row group's lists starting inside their child.
  const DictionaryListColumns dict = dictionary_list_columns(4100);
  for (auto v : {parquet::DataPageVersion::V1, parquet::DataPageVersion::V2}) {
    std::vector<std::vector<arrow::ArrayRef>> batches, values;
    // Offset and length: 0 to 3000 and 3000 to 4100 cover all rows once. The same cut is applied
    // to the dictionary and the plain columns, which keeps the expected rows aligned with the
    // written ones.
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
  // Moves the column out of `batches`, so this has to come after the write that uses all four
  // columns.
  fixed[0].push_back(std::move(batches[0][1]));
  rc |= write(dir, "nested_fixed_size_list", {"fsl"}, fixed, parquet::PageWriteOptions{});
  rc |= write_delta(dir);
  rc |= write_decimals(dir);
  rc |= write_intervals(dir);
  // Nonzero if any of the files failed; the others were still attempted.
  return rc;
}
