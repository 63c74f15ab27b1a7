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
class Series;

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

// ---- Display forms: the texts a user reads (Series rows, error messages quoting a value) ------------------

/// Returns `text`, a decimal integer with an optional sign, with its digits grouped by `size` from the right and
/// joined by `separator` (1234567 by 3 and "_" gives 1_234_567). A size of 0 or a text of one character is
/// returned as it is.
std::string group_digits(std::string_view text, uint8_t size, std::string_view separator);

/// Appends the decimal text of an integer right-aligned in `width` columns (blanks before a shorter text).
void format_integer(std::string& out, uint16_t width, int64_t value);
void format_integer(std::string& out, uint16_t width, uint64_t value);

/// Appends the display text of a float: whole numbers below 999999 with one decimal (3.0); short texts as
/// their shortest round-trip form (0.5, 2e6 for whole numbers); longer ones to six decimals without trailing
/// zeros (0.333333) between 0.000001 and 999999, else with a four-decimal exponent (1.5000e9).
void format_float(std::string& out, double x);

/// Appends the display text of `value`: texts and category values in double quotes (unescaped), floats by
/// `format_float`, lists cut as a displayed cell, zoned datetimes in their zone. Int128 is InvalidOperation
/// "activate 'dtype-i128, ' feature"; a date, time or datetime the calendar cannot show is its ComputeError.
Status any_value_display_fmt(const AnyValue& value, std::string& out);
/// Returns the display text, or the value's debug text when it has none (for messages that quote a value).
std::string any_value_display_text(const AnyValue& value);

/// The settings of the rows of one Series display: texts are cut after `limit` characters when `cut` is on.
struct SeriesRowSettings {
  bool cut = false;
  uint64_t limit = 0;
};

/// Appends one row line of the Series display: a tab, the display text and a line feed; a cut text ends in "…"
/// without its closing quote.
Status write_series_row(const SeriesRowSettings& settings, const AnyValue& value, std::string& out);

/// Appends the display of `series`: "shape: (1_000,)", "Series: 'name' [i64]" and the rows between brackets,
/// cut to the first and last of VEXIL_FMT_MAX_ROWS rows (default 10) around an ellipsis line; String and
/// category texts cut after VEXIL_FMT_STR_LEN characters (default 30). Both are read at every call. Int128 is
/// InvalidOperation "activate 'dtype-i128, ' feature"; Unknown is "{dtype} not impl".
Status format_series(const Series& series, std::string& out);

}  // namespace vexil
