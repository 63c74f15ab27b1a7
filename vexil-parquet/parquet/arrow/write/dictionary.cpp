/// Dictionary pages, keys pages and the dictionary trial of plain columns.
#include "vexil-parquet/parquet/arrow/write/dictionary.h"

#include <bit>
#include <deque>
#include <tuple>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-compute/cardinality/approx_distinct.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-parquet/parquet/arrow/write/binary/basic.h"
#include "vexil-parquet/parquet/arrow/write/fixed_size_binary/basic.h"
#include "vexil-parquet/parquet/arrow/write/nested/nested.h"
#include "vexil-parquet/parquet/arrow/write/primitive/basic.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/encoder.h"

namespace vexil::parquet {

namespace {

using arrow::ArrowDataType;
using arrow::ArrowTypeTag;

// This list has to stay in step with the switch in encode_values, which panics on a type it has no
// case for. dictionary_array_to_pages strips an extension type before asking, so the tag tested is
// that of the storage type.
bool accepted_value_type(const ArrowDataType& t) {
  switch (t.tag()) {
    case ArrowTypeTag::Int8: case ArrowTypeTag::Int16: case ArrowTypeTag::Int32: case ArrowTypeTag::Int64:
    case ArrowTypeTag::UInt8: case ArrowTypeTag::UInt16: case ArrowTypeTag::UInt32: case ArrowTypeTag::UInt64:
    case ArrowTypeTag::Float32: case ArrowTypeTag::Float64: case ArrowTypeTag::Date32: case ArrowTypeTag::Date64:
    case ArrowTypeTag::Time32: case ArrowTypeTag::Time64: case ArrowTypeTag::Timestamp: case ArrowTypeTag::Duration:
    case ArrowTypeTag::FixedSizeBinary: case ArrowTypeTag::LargeBinary: case ArrowTypeTag::LargeUtf8:
    case ArrowTypeTag::BinaryView: case ArrowTypeTag::Utf8View:
      return true;
    default:
      return false;
  }
}

EngineError refused_value_type(const ArrowDataType& t) {
  return EngineError::compute(
      "not yet implemented: Writing dictionary arrays to parquet only support data type {}", t.debug());
}

// T is the element type held in the array and P the type written, so 8-bit and 16-bit integers
// widen to int32_t. The false passed on keeps null slots in the output: keys index slots by
// position, and with values [5, null, 9] key 2 must still find 9 as the third entry.
template <class T, class P>
format::Statistics primitive_values(const arrow::Array& values, const PrimitiveType& type,
                                    const StatisticsOptions& flags, std::vector<uint8_t>& out, bool want_stats) {
  const auto& a = arrow::array_cast<arrow::PrimitiveArray<T>>(values);
  primitive_plain_values<T, P>(a, false, out);
  if (!want_stats) return {};
  return primitive_statistics_to_thrift(primitive_statistics<T, P>(a, type, flags));
}

// Encodes every value slot PLAIN into `out` and returns the values' statistics record.
Status encode_values(const arrow::Array& values, const PrimitiveType& type, const StatisticsOptions& flags,
                     std::vector<uint8_t>& out, bool want_stats, format::Statistics& stats) {
  // An extension type is encoded as its storage type, matching the check made by the dictionary
  // writer.
  const ArrowDataType& t = values.dtype().strip_extension();
  switch (t.tag()) {
    case ArrowTypeTag::Int8: stats = primitive_values<int8_t, int32_t>(values, type, flags, out, want_stats); break;
    case ArrowTypeTag::Int16: stats = primitive_values<int16_t, int32_t>(values, type, flags, out, want_stats); break;
    case ArrowTypeTag::Int32: case ArrowTypeTag::Date32: case ArrowTypeTag::Time32:
      stats = primitive_values<int32_t, int32_t>(values, type, flags, out, want_stats);
      break;
    case ArrowTypeTag::Int64: case ArrowTypeTag::Date64: case ArrowTypeTag::Time64: case ArrowTypeTag::Timestamp:
    case ArrowTypeTag::Duration:
      stats = primitive_values<int64_t, int64_t>(values, type, flags, out, want_stats);
      break;
    case ArrowTypeTag::UInt8: stats = primitive_values<uint8_t, int32_t>(values, type, flags, out, want_stats); break;
    case ArrowTypeTag::UInt16: stats = primitive_values<uint16_t, int32_t>(values, type, flags, out, want_stats); break;
    case ArrowTypeTag::UInt32: stats = primitive_values<uint32_t, int32_t>(values, type, flags, out, want_stats); break;
    case ArrowTypeTag::UInt64: stats = primitive_values<uint64_t, int64_t>(values, type, flags, out, want_stats); break;
    case ArrowTypeTag::Float32: stats = primitive_values<float, float>(values, type, flags, out, want_stats); break;
    case ArrowTypeTag::Float64: stats = primitive_values<double, double>(values, type, flags, out, want_stats); break;
    case ArrowTypeTag::LargeBinary: {
      const auto& a = arrow::array_cast<arrow::BinaryArray<int64_t>>(values);
      // A value too long to frame ends the encoding here with an error, before any statistics are
      // computed.
      VEXIL_TRY(binary_plain_values(a, false, out));
      if (want_stats) stats = binary_statistics(a, flags);
      break;
    }
    case ArrowTypeTag::LargeUtf8: {
      const auto& text = arrow::array_cast<arrow::Utf8Array<int64_t>>(values);
      // Text has the same layout as binary, so its offsets, bytes and validity are relabelled as a
      // binary array and take the same encoder and statistics as LargeBinary.
      const auto a = arrow::BinaryArray<int64_t>::new_unchecked(ArrowDataType::large_binary(), text.offsets(),
                                                                text.values(), text.optional_validity());
      VEXIL_TRY(binary_plain_values(a, false, out));
      if (want_stats) stats = binary_statistics(a, flags);
      break;
    }
    case ArrowTypeTag::BinaryView: {
      const auto& a = arrow::array_cast<arrow::BinaryViewArray>(values);
      VEXIL_TRY(binview_plain_values(a, false, out));
      if (want_stats) stats = binview_statistics(a, flags);
      break;
    }
    case ArrowTypeTag::Utf8View: {
      const auto a = arrow::utf8_view_to_binary_view(arrow::array_cast<arrow::Utf8ViewArray>(values));
      VEXIL_TRY(binview_plain_values(a, false, out));
      if (want_stats) stats = binview_statistics(a, flags);
      break;
    }
    case ArrowTypeTag::FixedSizeBinary: {
      const auto& a = arrow::array_cast<arrow::FixedSizeBinaryArray>(values);
      fixed_size_plain_values(a, false, out);
      if (want_stats) stats = fixed_len_statistics_to_thrift(fixed_size_statistics(a, type, flags));
      break;
    }
    default:
      // A panic and not an error, because dictionary_array_to_pages has already turned such types
      // away with refused_value_type.
      panic("unexpected dictionary value type " + t.debug());
  }
  return {};
}

// The rows' validity: a key is null when it is null itself or names a null value entry.
template <arrow::DictionaryKey K>
std::optional<arrow::Bitmap> row_validity(const arrow::DictionaryArray<K>& a) {
  const arrow::Bitmap* keys_validity = a.validity();
  const arrow::Array& values = a.values();
  // Without null entries among the values, the keys' own validity is the answer. A bitmap with no
  // unset bit is reported as absent, so that later steps can treat the rows as fully valid.
  if (values.null_count() == 0) {
    if (keys_validity == nullptr || keys_validity->unset_bits() == 0) return std::nullopt;
    return *keys_validity;
  }
  const auto keys = a.keys().values_span();
  // With null entries each row has to be looked up: keys [0, 1, 2] over values [a, null, c] give
  // the validity 1, 0, 1 even when no key is null itself.
  arrow::EditableBitmap out = arrow::EditableBitmap::with_capacity(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool key_valid = keys_validity == nullptr || keys_validity->get_bit_unchecked(i);
    // The key's own validity is tested first, since the number stored at a null key is arbitrary
    // and the unchecked lookup could otherwise read beyond the values.
    out.push(key_valid && !values.is_null_no_check(size_t(uint64_t(keys[i]))));
  }
  return arrow::validity_if_has_nulls(std::move(out).freeze());
}

// The keys page of every leaf entry the rows reach. The array and its description are narrowed
// together, so that each level's validity starts at its first kept entry as the level writer
// expects; `validity` (the rows' validity over the whole array) becomes the leaf level's.
template <arrow::DictionaryKey K>
Result<ExpandedDataPage> encode_dictionary_keys_page(const arrow::DictionaryArray<K>& array, PrimitiveType type,
                                                     const Nesting& nesting, const PageWriteOptions& options,
                                                     std::optional<format::Statistics> stats,
                                                     std::optional<arrow::Bitmap> validity) {
  // A single nesting level is the leaf itself, which then needs no repetition levels.
  const bool flat = nesting.size() == 1;
  Nesting narrowed = nesting;
  auto* leaf_level = std::get_if<PrimitiveLevel>(&narrowed.back());
  VEXIL_ASSERT(leaf_level != nullptr, "assertion failed: the last nesting level is the leaf");
  // The nesting and the array must carry the same validity, or the levels would announce a
  // different number of keys than the payload stores. This copy has to come before the next
  // statement moves the bitmap away.
  leaf_level->validity = validity;
  arrow::ArrayRef leaf = array.replace_validity(std::move(validity));
  slice_nesting_and_leaf(*leaf, narrowed, 0, nesting_level_entries(narrowed.front()));
  // Taken after the slicing, so that the length, keys and null count below are those of the kept
  // entries.
  const auto& range = arrow::array_cast<arrow::DictionaryArray<K>>(*leaf);
  const size_t count = range.len();
  const auto keys = range.keys().values_span();
  const size_t nulls = range.null_count();
  // A null pointer here means that no entry is null, and the key scan and the encoder then run
  // over all keys.
  const arrow::Bitmap* v = nulls > 0 ? range.validity() : nullptr;
  std::vector<uint8_t> payload;
  size_t rep_len = 0, def_len = 0;
  // These are the flat case, one value and one row per entry; the nested branch replaces both.
  size_t num_values = count, num_rows = count;
  if (flat) {
    encode_flat_def_levels(payload, leaf_is_optional(type), v, count, options.version);
    // The levels lead the payload, so its size at this point is their length. It must be read
    // before the width byte and the keys are appended.
    def_len = payload.size();
  } else {
    if (nulls > 0 && !leaf_is_optional(type)) {
      // A required leaf has no level for a null of its own (a key naming a null entry); nulls
      // under null ancestors have no pair at all.
      const uint16_t max_def = nesting_max_levels(narrowed).second;
      // A pair at the highest definition level stands for a key that is present. With 3 entries of
      // which one names a null value, a required leaf still yields 3 such pairs against 3 - 1 = 2
      // keys, and the column is refused. If the null lies under a null ancestor, 2 pairs reach
      // that level and the page is written.
      const std::vector<DremelStep> steps = nesting_dremel_steps(narrowed);
      DremelLevelIter it(steps);
      size_t present = 0;
      while (auto p = it.next()) present += p->def == max_def;
      if (present != count - nulls) {
        return EngineError::compute("required column {} contains nulls", type.field_info.name.view());
      }
    }
    std::tie(rep_len, def_len) = write_nested_levels(options.version, narrowed, payload);
    // Level pairs can outnumber leaf entries, as an empty list has a pair but no entry. The rows
    // [[7], [], [8, 9]] give 4 pairs, 3 entries and 3 rows, so the header's null count below
    // becomes 4 - 3 = 1.
    num_values = count_level_pairs(narrowed);
    num_rows = nesting_level_entries(narrowed.front());
  }
  // The largest key decides the bit width. Null rows are left out because their stored numbers are
  // arbitrary and could widen every key on the page. Narrowing to 32 bits loses nothing for a
  // valid key, as it indexes a dictionary that dictionary_array_to_pages caps at INT32_MAX
  // entries.
  uint32_t largest = 0;
  if (v == nullptr) {
    for (K k : keys) largest = std::max(largest, uint32_t(k));
  } else {
    for_each_set_run(*v, [&](size_t start, size_t len) {
      for (size_t i = start; i < start + len; ++i) largest = std::max(largest, uint32_t(keys[i]));
    });
  }
  // A largest key of 5 needs 3 bits. When it is 0, as with a one-entry dictionary or a page of
  // nulls, the width is 0.
  const uint32_t width = uint32_t(std::bit_width(largest));
  // Parquet puts the key width in one byte ahead of the hybrid RLE runs, and a reader needs it to
  // decode them. It comes after the levels and is not counted in def_len.
  payload.push_back(uint8_t(width));
  hybrid_rle_encode_keys<K>(payload, keys, v, width);
  // The statistics cover every dictionary entry; their null count is the rows' whatever the flags say.
  if (stats) stats->null_count = int64_t(nulls);
  // The header's null count is the pairs without a key (on a nested page also the empty lists and
  // the nulls above the leaf), so that num_values - num_nulls is the number of keys stored.
  return build_data_page(std::move(payload), num_values, num_rows, num_values - (count - nulls),
                         rep_len, def_len, std::move(stats), std::move(type), options,
                         Encoding::RleDictionary);
}

// Bounds of the range step per element type. Up to kSmall distinct values a dictionary is built
// whatever their share of the rows; kRange is the largest max - min accepted. No kRange exceeds
// 65535, which limits the lookup to 65536 entries and lets each new key fit the uint16_t table.
template <class T>
struct RangeLimits;
template <> struct RangeLimits<int8_t> { static constexpr uint64_t kSmall = 16, kRange = 127; };
template <> struct RangeLimits<uint8_t> { static constexpr uint64_t kSmall = 16, kRange = 255; };
template <> struct RangeLimits<int16_t> { static constexpr uint64_t kSmall = 256, kRange = 32767; };
template <> struct RangeLimits<uint16_t> { static constexpr uint64_t kSmall = 256, kRange = 65535; };
template <> struct RangeLimits<int32_t> { static constexpr uint64_t kSmall = 512, kRange = 65535; };
template <> struct RangeLimits<uint32_t> { static constexpr uint64_t kSmall = 512, kRange = 65535; };
template <> struct RangeLimits<int64_t> { static constexpr uint64_t kSmall = 2048, kRange = 65535; };
template <> struct RangeLimits<uint64_t> { static constexpr uint64_t kSmall = 2048, kRange = 65535; };

// The empty, range and cast routes of plain_array_to_dictionary_pages all end here. The encoding
// is fixed, so the writer's refusal of other encodings cannot occur on this path.
Result<PageStreamRef> dictionary_pages_u32(const arrow::DictionaryArray<uint32_t>& d, const Nesting& nesting,
                                           PrimitiveType type, const PageWriteOptions& options) {
  return dictionary_array_to_pages<uint32_t>(d, std::move(type), nesting, options, Encoding::RleDictionary);
}

}  // namespace

// Does not check the value type itself: encode_values panics on one outside accepted_value_type,
// so a direct caller has to test for that first.
template <arrow::DictionaryKey K>
Result<std::pair<ExpandedDictPage, std::optional<format::Statistics>>> encode_dictionary_values(
    const arrow::DictionaryArray<K>& array, const PrimitiveType& primitive_type, const PageWriteOptions& options) {
  std::vector<uint8_t> buffer;
  format::Statistics stats;
  // With no statistic asked for, the result carries no record at all, and the keys page is then
  // written without statistics.
  const bool want = options.statistics.any();
  VEXIL_TRY(encode_values(array.values(), primitive_type, options.statistics, buffer, want, stats));
  // The entry count includes null entries, since the buffer holds a slot for those too.
  ExpandedDictPage page{PageBuffer(std::move(buffer)), array.values().len(), false};
  return std::pair<ExpandedDictPage, std::optional<format::Statistics>>{
      std::move(page), want ? std::optional<format::Statistics>(std::move(stats)) : std::nullopt};
}

// The refusals come first, before anything is encoded. The rows' validity is computed once, serves
// the check for nulls in a required leaf and then moves into the keys page. The statistics are
// gathered from the values but travel with the keys page, where the rows' null count is filled in.
template <arrow::DictionaryKey K>
Result<PageStreamRef> dictionary_array_to_pages(const arrow::DictionaryArray<K>& array, PrimitiveType primitive_type,
                                                const Nesting& nesting, const PageWriteOptions& options,
                                                Encoding encoding) {
  if (encoding != Encoding::PlainDictionary && encoding != Encoding::RleDictionary) {
    return EngineError::compute("not yet implemented: Dictionary arrays only support dictionary encoding");
  }
  const ArrowDataType& value_type = array.values().dtype().strip_extension();
  if (!accepted_value_type(value_type)) return refused_value_type(value_type);
  // The page header of Parquet stores the number of dictionary entries as a signed 32-bit integer.
  if (array.values().len() > size_t(INT32_MAX)) {
    return EngineError::compute("A dictionary page can only contain i32::MAX items. This one contains {}",
                                array.values().len());
  }
  std::optional<arrow::Bitmap> validity = row_validity(array);
  // A nested leaf's nulls include its ancestors'; the keys page checks a required one.
  if (nesting.size() == 1 && validity && validity->unset_bits() > 0 && !leaf_is_optional(primitive_type)) {
    return EngineError::compute("required column {} contains nulls", primitive_type.field_info.name.view());
  }
  // The values are encoded first because this call borrows the primitive type, which the keys page
  // then takes over by move.
  VEXIL_ASSIGN_OR_RETURN(auto values_page, encode_dictionary_values(array, primitive_type, options));
  auto& [dict_page, stats] = values_page;
  VEXIL_ASSIGN_OR_RETURN(ExpandedDataPage keys_page,
                         encode_dictionary_keys_page(array, std::move(primitive_type), nesting, options,
                                                     std::move(stats), std::move(validity)));
  // The dictionary page must precede the keys page, as a reader needs the values before it can
  // resolve keys. Both are complete at this point, so the stream does not depend on the array
  // afterwards.
  std::deque<Result<ExpandedPage>> pages;
  pages.emplace_back(ExpandedPage(std::move(dict_page)));
  pages.emplace_back(ExpandedPage(std::move(keys_page)));
  return PageStreamRef(std::make_unique<ReadyPageStream>(std::move(pages)));
}

// Finds the distinct values by marking them in a bitmap indexed by value - min, which needs no
// hashing and yields them in ascending order. UseHashPath leaves the decision to the caller's
// estimate, while NotWorthIt is final, as it rests on an exact count.
template <arrow::NativeInteger T>
std::pair<RangeDictionaryOutcome, std::optional<arrow::DictionaryArray<uint32_t>>> build_range_dictionary(
    const arrow::PrimitiveArray<T>& array) {
  using L = RangeLimits<T>;
  const auto bounds = integer_min_max(array);
  if (!bounds) return {RangeDictionaryOutcome::UseHashPath, std::nullopt};
  const T min = bounds->first, max = bounds->second;
  T d;
  // The difference is taken in T, so a wide signed range can overflow: int8_t values from -100 to
  // 100 differ by 200 and go to the hash path. The overflow test has to come first, because a
  // wrapped d could pass the range test.
  if (__builtin_sub_overflow(max, min, &d) || uint64_t(d) > L::kRange) {
    return {RangeDictionaryOutcome::UseHashPath, std::nullopt};
  }
  // Widening before adding 1 matters: a uint8_t difference of 255 gives 256 slots instead of
  // wrapping to 0.
  const size_t span = size_t(d) + 1;
  arrow::EditableBitmap seen = arrow::EditableBitmap::filled(span, false);
  uint8_t* bits = seen.mutable_bytes();
  const auto values = array.values_span();
  auto mark = [&](size_t i) {
    const size_t at = size_t(T(values[i] - min));
    bits[at >> 3] = uint8_t(bits[at >> 3] | (1u << (at & 7)));
  };
  // Null rows are not marked. Their stored values may lie outside [min, max] and would set a bit
  // outside the bitmap, besides counting values no row shows.
  if (array.null_count() > 0) {
    arrow::for_each_set_index(array.len(), array.optional_validity(), mark);
  } else {
    for (size_t i = 0; i < values.size(); ++i) mark(i);
  }
  // For the values 10, 12, 12, 14 the span is 5, bits 0, 2 and 4 are set and 2 stay unset, which
  // leaves 3 distinct values.
  const uint64_t cardinality = span - seen.unset_count();
  const size_t n = array.len();
  // The row count n includes nulls. An int64_t column with 3000 distinct values in 4000 rows is
  // over kSmall (2048) and its share of 0.75 is not below the limit, so it is declined; 2048
  // distinct values would pass at any row count.
  if (!(cardinality <= L::kSmall || double(cardinality) / double(n) < kDistinctRatioLimit)) {
    return {RangeDictionaryOutcome::NotWorthIt, std::nullopt};
  }
  // Ascending values and a lookup from value - min to the value's key.
  arrow::Vec<T> dict_values = arrow::Vec<T>::with_capacity(size_t(cardinality));
  // For 10, 12, 12, 14 the lookup becomes [0, 0, 1, 0, 2] and the dictionary [10, 12, 14]. The
  // slots of the missing 11 and 13 keep 0, and no valid row reaches them.
  std::vector<uint16_t> lookup(span, 0);
  for (size_t i = 0; i < span; ++i) {
    if ((bits[i >> 3] >> (i & 7)) & 1) {
      lookup[i] = uint16_t(dict_values.size());
      dict_values.push_back(T(min + T(i)));
    }
  }
  arrow::Vec<uint32_t> keys = remap_dictionary_keys<T>(values, min, max, lookup);
  // The values take the default Arrow type of T, so a Date32 column gets plain int32 entries here.
  // The column's Parquet type reaches the writer separately.
  const ArrowDataType plain = arrow::default_arrow_dtype<T>();
  auto values_array = std::make_unique<arrow::PrimitiveArray<T>>(
      arrow::PrimitiveArray<T>::new_unchecked(plain, arrow::Buffer<T>(std::move(dict_values)), std::nullopt));
  auto keys_array = arrow::PrimitiveArray<uint32_t>::new_unchecked(ArrowDataType::uint32(), arrow::Buffer<uint32_t>(std::move(keys)),
                                                                   array.optional_validity());
  auto dict = arrow::DictionaryArray<uint32_t>::try_new(ArrowDataType::dictionary(arrow::IntegerType::UInt32, plain, false),
                                                         std::move(keys_array), std::move(values_array));
  // The check holds for null rows too: each key comes out of the lookup, whose entries are all
  // below the number of dictionary values.
  VEXIL_ASSERT(dict.has_value(), "assertion failed: range dictionary keys are in range");
  return {RangeDictionaryOutcome::Built, std::move(*dict)};
}

template <arrow::NativeInteger T>
arrow::Vec<uint32_t> remap_dictionary_keys(std::span<const T> keys, T min, T max, std::span<const uint16_t> table) {
  VEXIL_ASSERT(min <= max, "assertion failed: min <= max");
  using U = std::make_unsigned_t<T>;
  arrow::Vec<uint32_t> out = arrow::Vec<uint32_t>::with_capacity(keys.size());
  // The keys are written into reserved storage while the length is still 0; set_len below must
  // follow the loop, once all slots are filled.
  uint32_t* dst = out.spare();
  for (size_t i = 0; i < keys.size(); ++i) {
    // Keys outside the range sit at null rows, whose stored key is arbitrary: the clamp keeps the
    // lookup inside the table.
    const T v = keys[i];
    const T c = v < min ? min : (v > max ? max : v);
    // The subtraction is done unsigned and cut back to the width of T, because small types promote
    // to int. For int8_t with min -100 and c 27 it is 27 - 156 = -129, which becomes index 127.
    dst[i] = table[size_t(U(U(c) - U(min)))];
  }
  out.set_len(keys.size());
  return out;
}

// The template is defined in this source file, so other files can link only against the element
// types instantiated here.
#define VEXIL_INSTANTIATE_REMAP(T) \
  template arrow::Vec<uint32_t> remap_dictionary_keys<T>(std::span<const T>, T, T, std::span<const uint16_t>);
VEXIL_INSTANTIATE_REMAP(int8_t)
VEXIL_INSTANTIATE_REMAP(int16_t)
VEXIL_INSTANTIATE_REMAP(int32_t)
VEXIL_INSTANTIATE_REMAP(int64_t)
VEXIL_INSTANTIATE_REMAP(uint8_t)
VEXIL_INSTANTIATE_REMAP(uint16_t)
VEXIL_INSTANTIATE_REMAP(uint32_t)
VEXIL_INSTANTIATE_REMAP(uint64_t)
#undef VEXIL_INSTANTIATE_REMAP

std::optional<Result<PageStreamRef>> plain_array_to_dictionary_pages(const arrow::Array& array, const Nesting& nesting,
                                                                     PrimitiveType primitive_type,
                                                                     const PageWriteOptions& options) {
  // The dictionary type keeps the array's full type, extension included, whereas the type tests
  // below look at the storage type.
  const ArrowDataType dict_type = ArrowDataType::dictionary(arrow::IntegerType::UInt32, array.dtype(), false);
  const ArrowDataType& logical = array.dtype().strip_extension();
  if (array.is_empty()) {
    // An empty column the dictionary writer cannot take is written as (empty) plain pages instead of failing.
    if (!accepted_value_type(logical)) return std::nullopt;
    // An empty column still becomes a dictionary chunk: a dictionary page without entries and a
    // keys page without keys.
    auto empty = arrow::try_new_empty_array(dict_type);
    if (!empty) return std::nullopt;
    return dictionary_pages_u32(arrow::array_cast<arrow::DictionaryArray<uint32_t>>(**empty), nesting,
                                std::move(primitive_type), options);
  }
  const arrow::PhysicalKind kind = array.dtype().to_physical_type();
  // Intervals and 256-bit decimals are excluded by logical type, whatever their physical kind.
  // They skip the range step and are declined further down.
  const bool wide = logical.is(ArrowTypeTag::Interval) || logical.is(ArrowTypeTag::Decimal256);
  if (kind.is_primitive() && !wide) {
    using P = arrow::PrimitiveType;
    // Stays unset for kinds other than the eight integer types, which then go on to the hash path
    // just as UseHashPath does.
    std::optional<std::pair<RangeDictionaryOutcome, std::optional<arrow::DictionaryArray<uint32_t>>>> outcome;
    auto run = [&]<class T>(std::type_identity<T>) {
      outcome = build_range_dictionary<T>(arrow::array_cast<arrow::PrimitiveArray<T>>(array));
    };
    switch (kind.primitive_type()) {
      case P::Int8: run(std::type_identity<int8_t>{}); break;
      case P::Int16: run(std::type_identity<int16_t>{}); break;
      case P::Int32: run(std::type_identity<int32_t>{}); break;
      case P::Int64: run(std::type_identity<int64_t>{}); break;
      case P::UInt8: run(std::type_identity<uint8_t>{}); break;
      case P::UInt16: run(std::type_identity<uint16_t>{}); break;
      case P::UInt32: run(std::type_identity<uint32_t>{}); break;
      case P::UInt64: run(std::type_identity<uint64_t>{}); break;
      default: break;
    }
    if (outcome) {
      if (outcome->first == RangeDictionaryOutcome::NotWorthIt) return std::nullopt;
      if (outcome->first == RangeDictionaryOutcome::Built) {
        // The dictionary is a local, which is fine because the writer encodes both pages before it
        // returns.
        return dictionary_pages_u32(*outcome->second, nesting, std::move(primitive_type), options);
      }
    }
  }
  // The hash path; the sketch has no typed add for the widest kinds, and they cannot be packed.
  if (wide || (kind.is_primitive() && (kind.primitive_type() == arrow::PrimitiveType::Int256 ||
                                       kind.primitive_type() == arrow::PrimitiveType::UInt128 ||
                                       kind.primitive_type() == arrow::PrimitiveType::DaysMs ||
                                       kind.primitive_type() == arrow::PrimitiveType::MonthDayNano))) {
    return std::nullopt;
  }
  const size_t n = array.len();
  const uint64_t estimate = compute::approx_distinct_count(array);
  // Up to kShortColumnRows rows the estimate is ignored. Beyond that, 200 rows with an estimate of
  // 151 give 0.755 and are declined, while 150 gives exactly 0.75 and goes on.
  if (n > kShortColumnRows && double(estimate) / double(n) > kDistinctRatioLimit) return std::nullopt;
  // A failed cast counts as declining, so the caller can fall back to plain pages instead of
  // failing the write.
  auto cast = compute::cast_array(array, dict_type, false, false);
  if (!cast) return std::nullopt;
  return dictionary_pages_u32(arrow::array_cast<arrow::DictionaryArray<uint32_t>>(**cast), nesting,
                              std::move(primitive_type), options);
}

// Emits both public writer templates for each key type in the list, since their definitions are
// not visible to files that include the header.
#define VEXIL_INSTANTIATE_DICTIONARY_WRITER(K, I)                                                                    \
  template Result<PageStreamRef> dictionary_array_to_pages<K>(const arrow::DictionaryArray<K>&, PrimitiveType,       \
                                                              const Nesting&, const PageWriteOptions&, Encoding);    \
  template Result<std::pair<ExpandedDictPage, std::optional<format::Statistics>>> encode_dictionary_values<K>(       \
      const arrow::DictionaryArray<K>&, const PrimitiveType&, const PageWriteOptions&);
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_INSTANTIATE_DICTIONARY_WRITER)
#undef VEXIL_INSTANTIATE_DICTIONARY_WRITER

}  // namespace vexil::parquet
