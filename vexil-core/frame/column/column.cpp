/// Column: variant dispatch of name, type, length, materialisation and renaming; Series-to-Column wrapping.
#include "vexil-core/frame/column/column.h"

#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Lets one column be held as a full Series, as partitions or as a single scalar with a length, and
// answers the same questions for all three. Overload merges one lambda per form into a single
// visitor, so std::visit runs the one that matches the form held. Name, type, length and null
// count are asked of the form held, while the materialising methods produce a full Series;
// into_materialized_series also replaces the compact form for good. The free functions below build
// or repeat columns, using the scalar form where one value stands for all rows.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

std::string_view Column::name() const {
  return std::visit(Overload{[](const SeriesColumn& s) { return std::string_view(s.inner.name()); },
                             [](const PartitionedColumn& p) { return p.name().view(); },
                             [](const ScalarColumn& s) { return s.name().view(); }},
                    v_);
}

DataType Column::dtype() const {
  return std::visit(Overload{[](const SeriesColumn& s) { return DataType(s.inner.dtype()); },
                             [](const PartitionedColumn& p) { return DataType(p.dtype()); },
                             [](const ScalarColumn& s) { return s.dtype(); }},
                    v_);
}

size_t Column::len() const {
  return std::visit(Overload{[](const SeriesColumn& s) { return size_t(s.inner.len()); },
                             [](const PartitionedColumn& p) { return p.len(); },
                             [](const ScalarColumn& s) { return s.len(); }},
                    v_);
}

size_t Column::null_count() const {
  // One value stands for every row of a scalar column, so the nulls are all rows or none.
  return std::visit(Overload{[](const SeriesColumn& s) { return size_t(s.inner.null_count()); },
                             [](const PartitionedColumn& p) { return p.null_count(); },
                             [](const ScalarColumn& s) { return s.scalar().is_null() ? s.len() : size_t(0); }},
                    v_);
}

const Series& Column::materialized_series() const {
  // The lambdas spell out their reference return type; a deduced one would copy the Series and
  // leave this method returning a reference to a destroyed temporary.
  return std::visit(Overload{[](const SeriesColumn& s) -> const Series& { return s.inner; },
                             [](const PartitionedColumn& p) -> const Series& { return p.as_series(); },
                             [](const ScalarColumn& s) -> const Series& { return s.as_series(); }},
                    v_);
}

Series Column::take_materialized_series() && {
  // The lambdas take non-const references so that the contents can be moved out, which leaves this
  // column fit only for assignment or destruction.
  return std::visit(Overload{[](SeriesColumn& s) { return std::move(s.inner); },
                             [](PartitionedColumn& p) { return std::move(p).materialize(); },
                             [](ScalarColumn& s) { return std::move(s).materialize(); }},
                    v_);
}

Series& Column::into_materialized_series() {
  if (!is_series()) {
    // Move the compact form out first, leaving a placeholder, so the variant is never left half-built.
    Column old = std::move(*this);
    Series full = std::move(old).take_materialized_series();
    v_.emplace<SeriesColumn>(SeriesColumn{std::move(full)});
  }
  // Both paths end with the Series form in place, so this access cannot throw. The reference holds
  // until the variant changes form again.
  return std::get<SeriesColumn>(v_).inner;
}

void Column::rename(NameStr name) {
  // Only the lambda for the held form runs, so the name is moved once.
  std::visit(Overload{[&](SeriesColumn& s) { s.inner.rename(std::move(name)); },
                      [&](PartitionedColumn& p) { p.rename(std::move(name)); },
                      [&](ScalarColumn& s) { s.rename(std::move(name)); }},
             v_);
}

Column column_from_series(Series series) {
  // Exactly one row becomes a scalar column; an empty Series has no value to hold and stays as it
  // is.
  if (series.len() != 1) return Column(std::move(series));
  return Column(ScalarColumn::from_unit_series(std::move(series)));
}

Column column_full_null(NameStr name, size_t length, const DataType& dtype) {
  return Column(ScalarColumn(std::move(name), Scalar::null(dtype), length));
}

Column column_repeat_first_value(const Column& column, size_t length) {
  const NameStr name(column.name());
  // This must come before the reads of row 0 below, one of which is unchecked. An empty column has
  // no first value, so nulls of its type fill the requested length.
  if (column.len() == 0) return column_full_null(name, length, column.dtype());
  return std::visit(
      Overload{[&](const SeriesColumn& s) {
                 return Column(ScalarColumn(name, Scalar(s.inner.dtype(), s.inner.get_value_unchecked(0)), length));
               },
               [&](const PartitionedColumn& p) {
                 return Column(ScalarColumn(name, Scalar(p.dtype(), p.locate_row(0)), length));
               },
               [&](const ScalarColumn& s) { return Column(s.resize(length)); }},
      column.variant());
}

}  // namespace vexil
