/// Dictionary-encoded column chunks: a dictionary page of the values and one data page of keys,
/// for dictionary arrays and for plain arrays where a dictionary pays.
#pragma once

#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/arrow/write/pages.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/statistics/statistics.h"
#include "vexil-parquet/parquet/write/page_stream.h"

namespace vexil::parquet {

/// Share of distinct values among all rows above which a dictionary is judged not worthwhile.
inline constexpr double kDistinctRatioLimit = 0.75;
/// Columns of at most this many rows always try a dictionary.
inline constexpr size_t kShortColumnRows = 128;

/// Returns the two pages of a dictionary array: the PLAIN dictionary page of every value entry,
/// then one RleDictionary data page of all keys (with the statistics of the whole dictionary and
/// the array's null count); a nested leaf's keys page holds the repetition and definition levels
/// of its whole `nesting` (never split into pages). A key whose value entry is null is written as
/// a null row. Refusals
/// (ComputeError "not yet implemented: ..."): an encoding other than PlainDictionary and
/// RleDictionary, then a value type that cannot be a dictionary page; a dictionary of more than
/// 2147483647 entries, and nulls in a required leaf, are refused too.
template <arrow::DictionaryKey K>
Result<PageStreamRef> dictionary_array_to_pages(const arrow::DictionaryArray<K>& array, PrimitiveType primitive_type,
                                                const Nesting& nesting, const PageWriteOptions& options,
                                                Encoding encoding);

/// Returns the dictionary page of every entry of `array`'s values and, when any statistic is
/// wanted, the statistics of those entries; a value too long to frame is an error.
template <arrow::DictionaryKey K>
Result<std::pair<ExpandedDictPage, std::optional<format::Statistics>>> encode_dictionary_values(
    const arrow::DictionaryArray<K>& array, const PrimitiveType& primitive_type, const PageWriteOptions& options);

/// Outcome of the range step of the dictionary trial of an integer column.
enum class RangeDictionaryOutcome : uint8_t { NotWorthIt, UseHashPath, Built };

/// Tries to dictionary-encode a flat plain leaf asked for RleDictionary: integers by the range of
/// their values (dictionary ascending), other columns by casting when the estimated distinct share
/// is small enough (dictionary in first-appearance order). Absent when it declines; otherwise the
/// pages, or the dictionary writer's error.
std::optional<Result<PageStreamRef>> plain_array_to_dictionary_pages(const arrow::Array& array, const Nesting& nesting,
                                                                     PrimitiveType primitive_type,
                                                                     const PageWriteOptions& options);

/// Rewrites every key (null rows included) through `table`, whose entry k is the new key of old key
/// min + k; keys outside [min, max] are clamped into it first. Requires min <= max (else a panic)
/// and a table of max - min + 1 entries.
template <arrow::NativeInteger T>
arrow::Vec<uint32_t> remap_dictionary_keys(std::span<const T> keys, T min, T max, std::span<const uint16_t> table);

/// The range step for element type T: the outcome, and the UInt32 dictionary array when Built.
template <arrow::NativeInteger T>
std::pair<RangeDictionaryOutcome, std::optional<arrow::DictionaryArray<uint32_t>>> build_range_dictionary(
    const arrow::PrimitiveArray<T>& array);

}  // namespace vexil::parquet
