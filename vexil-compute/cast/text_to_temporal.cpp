// Text parsed into dates and timestamps. The pattern is inferred from the first text that has one and kept for
// the array; a text that does not parse (2023-02-29, 2024-13-01, any other shape) becomes null.
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-arrow/temporal_parse.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

using arrow::TemporalParser;

const arrow::Utf8ViewArray& text_array(const Array& a) {
  const auto* p = arrow::array_as<arrow::Utf8ViewArray>(a);
  if (p == nullptr) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  return *p;
}

// The parser of the first text whose pattern is known; nothing when no text has one.
Result<std::optional<TemporalParser>> parser_for(const arrow::Utf8ViewArray& text, bool datetime_target) {
  for (size_t i = 0; i < text.len(); ++i) {
    std::optional<std::string_view> v = text.get(i);
    if (!v) continue;
    if (std::optional<arrow::TemporalPattern> p = arrow::infer_temporal_pattern(*v)) {
      Result<TemporalParser> parser = TemporalParser::make(*p, datetime_target);
      // A text of another shape than the target (a datetime for a Date) leaves the array without a parser.
      if (!parser) return std::optional<TemporalParser>();
      return std::optional<TemporalParser>(std::move(*parser));
    }
  }
  return std::optional<TemporalParser>();
}

template <class T, class F>
Result<ArrayRef> parse_all(const Array& source, ArrowDataType to, bool datetime_target, F&& convert) {
  const auto& text = text_array(source);
  VEXIL_ASSIGN_OR_RETURN(std::optional<TemporalParser> parser, parser_for(text, datetime_target));
  auto builder = arrow::PrimitiveArrayBuilder<T>::with_capacity(text.len()).with_dtype(std::move(to));
  for (size_t i = 0; i < text.len(); ++i) {
    std::optional<std::string_view> v = text.get(i);
    std::optional<arrow::ParsedTemporal> parsed;
    if (v && parser) parsed = parser->parse(*v);
    builder.push(parsed ? convert(*parsed) : std::nullopt);
  }
  return builder.take_boxed();
}

}  // namespace

Result<ArrayRef> utf8_view_to_date32(const Array& s) {
  return parse_all<int32_t>(s, ArrowDataType::date32(), false, [](const arrow::ParsedTemporal& p) {
    return std::optional<int32_t>(static_cast<int32_t>(p.days));
  });
}

Result<ArrayRef> utf8_view_to_naive_timestamp(const Array& s, arrow::TimeUnit unit) {
  return parse_all<int64_t>(s, ArrowDataType::timestamp(unit), true,
                            [=](const arrow::ParsedTemporal& p) { return arrow::parsed_to_epoch(p, unit); });
}

// Texts without an offset are wall-clock times of the zone; texts with one name their instant themselves.
Result<ArrayRef> utf8_view_to_zoned_timestamp(const Array& s, const NameStr& tz, arrow::TimeUnit unit) {
  VEXIL_ASSIGN_OR_RETURN(arrow::ZoneSpec zone, arrow::resolve_zone_text(tz.view()));
  const auto& text = text_array(s);
  VEXIL_ASSIGN_OR_RETURN(std::optional<TemporalParser> parser, parser_for(text, true));
  const bool has_offset = parser && parser->pattern() == arrow::TemporalPattern::DatetimeYMDZ;
  const int64_t k = arrow::units_per_second(unit);
  return parse_all<int64_t>(s, ArrowDataType::timestamp(unit, tz), true,
                            [&](const arrow::ParsedTemporal& p) -> std::optional<int64_t> {
                              std::optional<int64_t> local = arrow::parsed_to_epoch(p, unit);
                              if (!local || has_offset) return local;
                              const int64_t wall = arrow::floor_div(*local, k);
                              // The offset in force at the wall-clock reading, corrected once for its own shift.
                              int64_t off = arrow::zone_offset_at(zone, wall);
                              off = arrow::zone_offset_at(zone, wall - off);
                              int64_t out = 0;
                              if (__builtin_sub_overflow(*local, off * k, &out)) return std::nullopt;
                              return out;
                            });
}

}  // namespace vexil::compute
