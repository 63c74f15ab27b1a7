/// The text of one value: numbers, calendar values, durations, byte strings and lists, with or without the
/// display's cut of long byte strings and lists.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-error/result.h"

namespace vexil {

class SeriesImpl;

/// How much of a long value its text shows; an absent limit shows everything.
struct ValueTextLimits {
  /// Bytes of a byte string shown; a longer one shows that many and "…" after its closing quote.
  std::optional<uint64_t> binary_bytes;
  /// Elements of a list shown: a longer list shows its first `list_elements - 1` elements, "…" and its last.
  std::optional<uint64_t> list_elements;
};

/// No cut: values that reach R as data keep every byte and every element.
inline constexpr ValueTextLimits kNoCut{};

/// Appends `bytes` as b"...": printable ASCII other than the blank as itself, every other byte as \xNN (lower-case
/// hex); quotes and backslashes are not escaped. With `shown` below the length, only that many bytes and "…"
/// after the closing quote.
void format_binary(std::string& out, std::span<const uint8_t> bytes, std::optional<uint64_t> shown);

/// Appends the elements of `list` as [1, 2, 3] (texts quoted and escaped, nulls as null, nested lists in their
/// own brackets), cut by `limits.list_elements` to [1, 2, … 10]; a limit of 0 gives […]. Fails as the element
/// texts do.
Status format_list(std::string& out, const SeriesImpl& list, const ValueTextLimits& limits);

/// Returns the display limit set in the environment variable `name`, read now: its integer value, no limit for a
/// negative one, `fallback` when it is unset or not an integer.
std::optional<uint64_t> display_limit_from_env(const char* name, uint64_t fallback);

/// Returns the limits of a displayed cell: lists cut to VEXIL_FMT_TABLE_CELL_LIST_LEN elements (default 3), read
/// at every call; byte strings uncut.
ValueTextLimits display_cell_limits();

/// Appends the display text of `list`: as `format_list` with the element limit of `display_cell_limits`, which
/// also cuts the nested lists.
Status format_list_display(std::string& out, const SeriesImpl& list);

/// Returns the text of `value`: numbers in decimal (floats in their shortest round-trip form), true or false,
/// texts and categories as their text, dates as 2024-01-31, times as 12:30:00.250, datetimes as a date and a
/// time, durations as 1d 2h 3m 4s 500ms, byte strings as b"...", lists as [1, 2, 3], null as null.
/// ComputeError for a date or time the calendar cannot show, a datetime that carries a time zone and a
/// categorical value without a map.
Result<std::string> value_text(const AnyValue& value, const ValueTextLimits& limits);

}  // namespace vexil
