/// The display text of any array: a head naming its kind, then its elements in brackets, nulls as None; and
/// the element writer of every array kind, which nested values use for their children.
#pragma once

#include <string>
#include <string_view>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/fmt/value_text.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Returns the writer of element i of `array`: `null_text` for a null element, else its text (numbers and
/// temporal values as their value text, texts unquoted, bytes and view elements as byte lists [104, 105],
/// lists [..], structs {a: 1, b: None}, map rows as lists of entries, a union or dictionary element as the
/// element it selects, which may itself be null). Borrows `array`. Int256, UInt128, DaysMs and MonthDayNano
/// elements are InvalidOperation "operator does not support primitive `{}`"; a Float16 element is written as its
/// Float32 value.
Result<ValueWriter> value_formatter_for(const Array& array, std::string_view null_text);

/// Appends the display text of `array` (BooleanArray[true, None], Int32[1, 2], NullArray(3), ...). Fails as the
/// element writers do.
Status array_debug(const Array& array, std::string& out);

}  // namespace vexil::arrow
