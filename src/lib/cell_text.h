/// The text of one value of a column that has no R vector type of its own.
#pragma once

#include <string>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-error/result.h"

namespace rdovani {

/// Returns the display text of a non-null `value`: numbers in decimal (floats in their shortest
/// round-trip form), dates as 2024-01-31, times as 12:30:00.250, datetimes as a date and a time,
/// durations as 1d 2h 3m 4s 500ms, categories as their text, byte strings as b"..." with bytes
/// outside printable ASCII escaped as \xNN, lists as [1, 2, 3] with texts quoted. Nothing is cut:
/// a result that reaches R as data keeps every byte and every element. Fails with ComputeError
/// for a date or time the calendar cannot show and for a datetime that carries a time zone.
vexil::Result<std::string> cell_text(const vexil::AnyValue& value);

}  // namespace rdovani
