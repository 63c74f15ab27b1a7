/// The Series services that list values of the datatypes layer rely on.
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/series/series.h"

namespace vexil {

DataType series_impl_dtype(const SeriesImpl& series) { return series.dtype(); }

bool series_impl_equals_missing(const SeriesImpl& a, const SeriesImpl& b) {
  if (a.len() != b.len() || !datatype_eq(a.dtype(), b.dtype())) return false;
  // Null columns hold no values to compare: equal lengths are equal columns.
  if (a.dtype().is(DTag::Null)) return true;
  // The row comparison takes the other side as a Series handle; it only reads it.
  Series other(std::shared_ptr<SeriesImpl>(std::shared_ptr<SeriesImpl>(), const_cast<SeriesImpl*>(&b)));
  for (size_t i = 0; i < a.len(); ++i) {
    if (!a.equal_element(i, i, other)) return false;
  }
  return true;
}

}  // namespace vexil
