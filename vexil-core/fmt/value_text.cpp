/// Value texts by AnyValue variant, byte strings and lists.
#include "vexil-core/fmt/value_text.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

#include <string_view>
#include <type_traits>

#include "vexil-arrow/fmt/number_text.h"
#include "vexil-core/fmt/temporal_text.h"
#include "vexil-core/series/series_impl.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/env.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

Status write_value(std::string& out, const AnyValue& value, bool quote_texts, const ValueTextLimits& limits) {
  if (auto text = value_as_str(value)) {
    if (quote_texts) {
      append_debug_str(out, *text);
    } else {
      out += *text;
    }
    return {};
  }
  return std::visit(
      [&]<class P>(const P& p) -> Status {
        if constexpr (std::is_same_v<P, av::Null>) {
          out += "null";
        } else if constexpr (std::is_same_v<P, bool>) {
          out += p ? "true" : "false";
        } else if constexpr (std::is_same_v<P, float>) {
          write_f32_text(out, p);
        } else if constexpr (std::is_same_v<P, double>) {
          write_f64_text(out, p);
        } else if constexpr (std::is_same_v<P, __int128>) {
          write_i128_text(out, p);
        } else if constexpr (std::is_integral_v<P> && std::is_signed_v<P>) {
          write_i64_text(out, p);
        } else if constexpr (std::is_integral_v<P>) {
          write_u64_text(out, p);
        } else if constexpr (std::is_same_v<P, av::Date>) {
          return format_date(out, p.days);
        } else if constexpr (std::is_same_v<P, av::Time>) {
          return format_time(out, p.ns);
        } else if constexpr (std::is_same_v<P, av::Datetime>) {
          return format_datetime(out, p.value, p.unit, p.zone);
        } else if constexpr (std::is_same_v<P, av::DatetimeOwned>) {
          return format_datetime(out, p.value, p.unit,
                                 p.zone ? std::optional<std::string_view>(p.zone->view()) : std::nullopt);
        } else if constexpr (std::is_same_v<P, av::Duration>) {
          duration_to_text(out, p.value, p.unit);
        } else if constexpr (std::is_same_v<P, av::Binary>) {
          format_binary(out, p.bytes, limits.binary_bytes);
        } else if constexpr (std::is_same_v<P, av::BinaryOwned>) {
          format_binary(out, p.bytes, limits.binary_bytes);
        } else if constexpr (std::is_same_v<P, av::List>) {
          return format_list(out, *p.series, limits);
        } else {
          // Categorical values without a map have no text to show.
          return EngineError::compute("cannot show the value {}", any_value_debug(value));
        }
        return {};
      },
      value.storage());
}

Status write_element(std::string& out, const SeriesImpl& list, size_t i, const ValueTextLimits& limits) {
  VEXIL_ASSIGN_OR_RETURN(AnyValue element, list.get_value(i));
  return write_value(out, element, true, limits);
}

}  // namespace

void format_binary(std::string& out, std::span<const uint8_t> bytes, std::optional<uint64_t> shown) {
  const bool cut = shown && *shown < bytes.size();
  out += "b\"";
  for (const uint8_t b : cut ? bytes.first(static_cast<size_t>(*shown)) : bytes) {
    if (b >= 0x21 && b <= 0x7E) {
      out += static_cast<char>(b);
    } else {
      out += fmt::format("\\x{:02x}", b);
    }
  }
  out += '"';
  if (cut) out += kEllipsis;
}

Status format_list(std::string& out, const SeriesImpl& list, const ValueTextLimits& limits) {
  const size_t n = list.len();
  out += '[';
  if (n > 0 && limits.list_elements && *limits.list_elements < n) {
    // The first limit - 1 elements, the ellipsis and the last element.
    const size_t lead = *limits.list_elements == 0 ? 0 : static_cast<size_t>(*limits.list_elements) - 1;
    for (size_t i = 0; i < lead; ++i) {
      VEXIL_TRY(write_element(out, list, i, limits));
      out += ", ";
    }
    out += kEllipsis;
    if (*limits.list_elements > 0) {
      out += ' ';
      VEXIL_TRY(write_element(out, list, n - 1, limits));
    }
  } else {
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) out += ", ";
      VEXIL_TRY(write_element(out, list, i, limits));
    }
  }
  out += ']';
  return {};
}

std::optional<uint64_t> display_limit_from_env(const char* name, uint64_t fallback) {
  std::optional<std::string> text = env_text(name);
  if (!text) return fallback;
  int64_t v = 0;
  const char* end = text->data() + text->size();
  auto [p, ec] = std::from_chars(text->data(), end, v);
  if (ec != std::errc() || p != end) return fallback;
  if (v < 0) return std::nullopt;
  return static_cast<uint64_t>(v);
}

ValueTextLimits display_cell_limits() {
  ValueTextLimits limits;
  limits.list_elements = display_limit_from_env("VEXIL_FMT_TABLE_CELL_LIST_LEN", 3);
  return limits;
}

Status format_list_display(std::string& out, const SeriesImpl& list) {
  // An empty list reads no setting.
  if (list.is_empty()) {
    out += "[]";
    return {};
  }
  return format_list(out, list, display_cell_limits());
}

Result<std::string> value_text(const AnyValue& value, const ValueTextLimits& limits) {
  std::string out;
  VEXIL_TRY(write_value(out, value, false, limits));
  return out;
}

}  // namespace vexil
