/// The broken-invariant checks the cast conversions share: a source of the wrong concrete type, and a
/// constructor that fails on parts the conversion made consistent.
#pragma once

#include <utility>

#include "vexil-arrow/array/array.h"
#include "vexil-error/panic.h"
#include "vexil-error/result.h"

namespace vexil::compute {

/// The source as its concrete type `A`; the dispatcher guarantees it, so another type panics.
template <class A>
const A& cast_downcast(const arrow::Array& array) {
  const A* typed = arrow::array_as<A>(array);
  if (typed == nullptr) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  return *typed;
}

/// The value of a construction that cannot fail for the parts given; a failure panics.
template <class T>
T cast_unwrap(Result<T> r) {
  if (!r) [[unlikely]] panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  return std::move(r).value();
}

}  // namespace vexil::compute
