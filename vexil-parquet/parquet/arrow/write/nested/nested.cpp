/// Levels and pages of nested leaves.
#include "vexil-parquet/parquet/arrow/write/nested/nested.h"

#include <bit>
#include <cstring>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-parquet/parquet/arrow/write/binary/basic.h"
#include "vexil-parquet/parquet/arrow/write/boolean/basic.h"
#include "vexil-parquet/parquet/arrow/write/fixed_size_binary/basic.h"
#include "vexil-parquet/parquet/arrow/write/flat.h"
#include "vexil-parquet/parquet/arrow/write/primitive/basic.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/encoder.h"

namespace vexil::parquet {

// Writes data pages for leaves inside lists and structs, laying out each payload as repetition
// levels, definition levels and then plain values. encode_nested_page picks the value writer by
// Arrow type; the page helpers call write_nested_levels first, append the values, add statistics
// if wanted and finish in nested_data_page. The levels come from the nesting alone, by way of
// DremelStep and DremelLevelIter, and are walked afresh for each section and once more to count
// the pairs. The nesting and the leaf must therefore describe the same slice, as the header's
// counts combine both.
std::vector<DremelStep> nesting_dremel_steps(const Nesting& nesting) {
  using Kind = DremelStep::Kind;
  std::vector<DremelStep> steps;
  steps.reserve(nesting.size());
  for (const NestingLevel& level : nesting) {
    std::visit(
        [&](const auto& l) {
          using L = std::decay_t<decltype(l)>;
          DremelStep s;
          s.nullable = l.is_optional;
          // Points into `nesting` itself, as do the offsets below, so the steps must not outlive
          // it.
          s.validity = l.validity ? &*l.validity : nullptr;
          if constexpr (std::is_same_v<L, ListLevel<int32_t>>) {
            s.kind = Kind::List32;
            s.offsets32 = l.offsets.data();
            // This is the number of lists, not of offsets: the iterator reads entry i + 1 for each
            // list i below it.
            s.length = l.offsets.len_proxy();
          } else if constexpr (std::is_same_v<L, ListLevel<int64_t>>) {
            s.kind = Kind::List64;
            s.offsets64 = l.offsets.data();
            s.length = l.offsets.len_proxy();
          } else if constexpr (std::is_same_v<L, FixedSizeListLevel>) {
            s.kind = Kind::FixedSizeList;
            s.width = l.width;
            s.length = l.length;
          } else if constexpr (std::is_same_v<L, StructLevel>) {
            s.kind = Kind::Struct;
            s.length = l.length;
          } else {
            s.kind = Kind::Primitive;
            s.length = l.length;
          }
          steps.push_back(s);
        },
        level);
  }
  return steps;
}

// Has to count exactly as the DremelLevelIter constructor does, because the bit width of the
// encoded levels is derived from it. A nullable list of nullable values gives repetition 1 and
// definition 3: one for the list being non-null, one for it having an element, one for the value.
std::pair<uint16_t, uint16_t> nesting_max_levels(const Nesting& nesting) {
  uint16_t rep = 0, def = 0;
  for (const NestingLevel& level : nesting) {
    std::visit(
        [&](const auto& l) {
          using L = std::decay_t<decltype(l)>;
          constexpr bool list_like = std::is_same_v<L, ListLevel<int32_t>> || std::is_same_v<L, ListLevel<int64_t>> ||
                                     std::is_same_v<L, FixedSizeListLevel>;
          if constexpr (list_like) {
            ++rep;
            ++def;
          }
          if (l.is_optional) ++def;
        },
        level);
  }
  return {rep, def};
}

size_t count_level_pairs(const Nesting& nesting) {
  const std::vector<DremelStep> steps = nesting_dremel_steps(nesting);
  DremelLevelIter it(steps);
  // Null and empty lists count as well, since each yields one pair: [[1,2], [], null] has four
  // pairs for two values.
  size_t n = 0;
  while (it.next()) ++n;
  return n;
}

namespace {

// One level section: the chosen half of every pair through the hybrid encoder.
size_t write_level_section(DataPageVersion version, std::span<const DremelStep> steps, uint16_t max_level, bool rep,
                           std::vector<uint8_t>& out) {
  const size_t at = out.size();
  // Version 1 pages prefix each level section with its length. The four bytes are reserved now,
  // since the length is known only after encoding.
  if (version == DataPageVersion::V1) out.insert(out.end(), 4, 0);
  {
    // The encoder takes the bits needed for the largest level: 1 needs one bit, 3 needs two and 4
    // needs three.
    HybridRleEncoder enc(out, uint32_t(std::bit_width(max_level)));
    DremelLevelIter it(steps);
    while (auto p = it.next()) enc.push(rep ? p->rep : p->def);
    enc.finish();
  }
  if (version == DataPageVersion::V1) {
    // The stored length leaves out its own four bytes, whereas the returned length includes them.
    const uint32_t n = uint32_t(out.size() - at - 4);
    // The address is taken only now, because the vector may have moved its storage while the
    // encoder appended to it.
    std::memcpy(out.data() + at, &n, 4);
  }
  return out.size() - at;
}

// Only the outermost level is counted, which gives the entries of the column itself and not the
// elements within its lists.
size_t first_level_entries(const Nesting& nesting) { return nesting_level_entries(nesting.front()); }

// A nested page's header null count: its pairs that store no value (a null at any level, an empty
// list), so that num_values - num_nulls is the number of values in the data section, as a reader
// that trusts the header expects. One value is stored per valid slot of the leaf, whose validity
// is inherited from its ancestors.
size_t pairs_without_value(size_t pairs, const arrow::Array& leaf) {
  // With [[1,2], [], null] there are 4 pairs and a leaf of 2 valid slots, which leaves 2. The
  // arithmetic is unsigned, so each valid leaf slot must have its own pair.
  return pairs - (leaf.len() - leaf.null_count());
}

// The Plain data page of a nested leaf whose levels and values are in `payload`.
Result<ExpandedPage> nested_data_page(std::vector<uint8_t> payload, const arrow::Array& leaf,
                                      const Nesting& nesting, size_t rep_len, size_t def_len,
                                      std::optional<format::Statistics> statistics,
                                      PrimitiveType type, const PageWriteOptions& options) {
  // The pair count, not the leaf's length, becomes the page's number of values, because null and
  // empty lists occupy a position without having a leaf slot.
  const size_t pairs = count_level_pairs(nesting);
  VEXIL_ASSIGN_OR_RETURN(
      ExpandedDataPage page,
      build_data_page(std::move(payload), pairs, first_level_entries(nesting),
                      pairs_without_value(pairs, leaf), rep_len, def_len, std::move(statistics),
                      std::move(type), options, Encoding::Plain));
  return ExpandedPage(std::move(page));
}

template <class T, class P>
Result<ExpandedPage> primitive_nested_page(const arrow::PrimitiveArray<T>& array, const PageWriteOptions& options,
                                           PrimitiveType type, const Nesting& nesting) {
  std::vector<uint8_t> payload;
  // Must run before any value is appended: the two lengths describe the front of the payload, and
  // the values start right behind them.
  const auto [rep_len, def_len] = write_nested_levels(options.version, nesting, payload);
  // The flag is true for every nested leaf, nullable or not. The null count in the header assumes
  // one stored value per valid slot.
  primitive_plain_values<T, P>(array, true, payload);
  std::optional<format::Statistics> s;
  if (options.statistics.any()) {
    // `type` is still needed here and is moved only in the return below.
    s = primitive_statistics_to_thrift(primitive_statistics<T, P>(array, type, options.statistics));
  }
  return nested_data_page(std::move(payload), array, nesting, rep_len, def_len, std::move(s),
                          std::move(type), options);
}

template <class T, class P>
Result<ExpandedPage> primitive_page(const arrow::Array& leaf, const PageWriteOptions& options, PrimitiveType type,
                                    const Nesting& nesting) {
  return primitive_nested_page<T, P>(arrow::array_cast<arrow::PrimitiveArray<T>>(leaf), options, std::move(type),
                                     nesting);
}

// The shared frame for leaves that are not primitive numbers: `values` appends the plain values
// and may fail, and `stats` returns statistics already in their thrift form.
template <class A, class Values, class Stats>
Result<ExpandedPage> other_nested_page(const A& array, const PageWriteOptions& options, PrimitiveType type,
                                       const Nesting& nesting, Values&& values, Stats&& stats) {
  std::vector<uint8_t> payload;
  const auto [rep_len, def_len] = write_nested_levels(options.version, nesting, payload);
  // A failure leaves at once and drops the local payload, so no half-written page reaches the
  // caller.
  VEXIL_TRY(values(array, payload));
  std::optional<format::Statistics> s;
  if (options.statistics.any()) s = stats(array, options.statistics);
  return nested_data_page(std::move(payload), array, nesting, rep_len, def_len, std::move(s),
                          std::move(type), options);
}

Result<ExpandedPage> binview_nested_page(const arrow::BinaryViewArray& array, const PageWriteOptions& options,
                                         PrimitiveType type, const Nesting& nesting) {
  return other_nested_page(
      array, options, std::move(type), nesting,
      [](const arrow::BinaryViewArray& a, std::vector<uint8_t>& out) { return binview_plain_values(a, true, out); },
      binview_statistics);
}

Result<ExpandedPage> binary_nested_page(const arrow::BinaryArray<int64_t>& array, const PageWriteOptions& options,
                                        PrimitiveType type, const Nesting& nesting) {
  return other_nested_page(
      array, options, std::move(type), nesting,
      [](const arrow::BinaryArray<int64_t>& a, std::vector<uint8_t>& out) { return binary_plain_values(a, true, out); },
      binary_statistics);
}

// Fixed-length values (wide decimals, intervals) with the statistics their caller computed.
Result<ExpandedPage> fixed_size_nested_page(const arrow::FixedSizeBinaryArray& array, const PageWriteOptions& options,
                                            PrimitiveType type, const Nesting& nesting,
                                            std::optional<FixedLenStatistics> statistics) {
  std::vector<uint8_t> payload;
  const auto [rep_len, def_len] = write_nested_levels(options.version, nesting, payload);
  fixed_size_plain_values(array, true, payload);
  std::optional<format::Statistics> s;
  // The options are not consulted again: the caller supplies statistics only if some were asked
  // for.
  if (statistics) s = fixed_len_statistics_to_thrift(*statistics);
  return nested_data_page(std::move(payload), array, nesting, rep_len, def_len, std::move(s),
                          std::move(type), options);
}

}  // namespace

std::pair<size_t, size_t> write_nested_levels(DataPageVersion version, const Nesting& nesting,
                                              std::vector<uint8_t>& payload) {
  const auto [max_rep, max_def] = nesting_max_levels(nesting);
  const std::vector<DremelStep> steps = nesting_dremel_steps(nesting);
  // If nothing repeats, the section is left out altogether, including its version 1 length prefix,
  // and its length is 0. The same holds below for definition levels when no step is nullable or a
  // list.
  const size_t rep_len = max_rep > 0 ? write_level_section(version, steps, max_rep, true, payload) : 0;
  // Repetition must already be in the payload, as both calls append to its end.
  const size_t def_len = max_def > 0 ? write_level_section(version, steps, max_def, false, payload) : 0;
  return {rep_len, def_len};
}

Result<ExpandedPage> encode_nested_page(const arrow::Array& leaf, PrimitiveType type, const Nesting& nesting,
                                        const PageWriteOptions& options) {
  using arrow::ArrowDataType;
  using arrow::ArrowTypeTag;
  const ArrowDataType& t = leaf.dtype().strip_extension();
  switch (t.tag()) {
    case ArrowTypeTag::Null: {
      // The int32 array has the leaf's length and only null slots, so the page stores no values
      // and every pair counts as null.
      const auto nulls = arrow::PrimitiveArray<int32_t>::new_null(ArrowDataType::int32(), leaf.len());
      return primitive_nested_page<int32_t, int32_t>(nulls, options, std::move(type), nesting);
    }
    case ArrowTypeTag::Boolean:
      return other_nested_page(
          arrow::array_cast<arrow::BooleanArray>(leaf), options, std::move(type), nesting,
          [](const arrow::BooleanArray& a, std::vector<uint8_t>& out) -> Status {
            boolean_plain_values(a, true, out);
            return {};
          },
          boolean_statistics);
    // The pairs of T and P are the same as in encode_flat_page, so a column has one physical type
    // whether or not it is nested.
    case ArrowTypeTag::Int8: return primitive_page<int8_t, int32_t>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::Int16: return primitive_page<int16_t, int32_t>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::UInt8: return primitive_page<uint8_t, int32_t>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::UInt16: return primitive_page<uint16_t, int32_t>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::UInt32: return primitive_page<uint32_t, int32_t>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::UInt64: return primitive_page<uint64_t, int64_t>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::Int32: case ArrowTypeTag::Date32: case ArrowTypeTag::Time32:
      return primitive_page<int32_t, int32_t>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::Int64: case ArrowTypeTag::Date64: case ArrowTypeTag::Time64: case ArrowTypeTag::Timestamp:
    case ArrowTypeTag::Duration:
      return primitive_page<int64_t, int64_t>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::Float32: return primitive_page<float, float>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::Float64: return primitive_page<double, double>(leaf, options, std::move(type), nesting);
    case ArrowTypeTag::LargeBinary:
      return binary_nested_page(arrow::array_cast<arrow::BinaryArray<int64_t>>(leaf), options, std::move(type), nesting);
    case ArrowTypeTag::LargeUtf8: {
      const auto& text = arrow::array_cast<arrow::Utf8Array<int64_t>>(leaf);
      // Views the text as binary over the same offsets, bytes and validity, so one writer serves
      // both types.
      const auto bytes = arrow::BinaryArray<int64_t>::new_unchecked(ArrowDataType::large_binary(), text.offsets(),
                                                                    text.values(), text.optional_validity());
      return binary_nested_page(bytes, options, std::move(type), nesting);
    }
    case ArrowTypeTag::BinaryView:
      return binview_nested_page(arrow::array_cast<arrow::BinaryViewArray>(leaf), options, std::move(type), nesting);
    case ArrowTypeTag::Utf8View:
      // The converted array is a temporary that lasts until the end of this full expression, and
      // so through the whole call.
      return binview_nested_page(arrow::utf8_view_to_binary_view(arrow::array_cast<arrow::Utf8ViewArray>(leaf)),
                                 options, std::move(type), nesting);
    case ArrowTypeTag::Decimal:
    case ArrowTypeTag::Decimal256:
    case ArrowTypeTag::Interval: {
      // The dereference holds because wide_leaf_values returns a value for each of these three
      // tags. An unsupported precision or interval unit comes back as its error.
      VEXIL_ASSIGN_OR_RETURN(WideLeaf wide, *wide_leaf_values(leaf, type, options));
      return std::visit(
          [&]<class A>(A& values) -> Result<ExpandedPage> {
            if constexpr (std::is_same_v<A, arrow::FixedSizeBinaryArray>) {
              // The statistics travel with the bytes because they were computed beside the
              // conversion; the integer branch below computes its own from the converted values.
              return fixed_size_nested_page(values, options, std::move(type), nesting, std::move(wide.statistics));
            } else {
              using P = typename A::value_type;
              return primitive_nested_page<P, P>(values, options, std::move(type), nesting);
            }
          },
          wide.values);
    }
    default:
      return EngineError::compute("not yet implemented: Writing nested parquet pages for data type {}", t.debug());
  }
}

}  // namespace vexil::parquet
