/// StructGrowable: struct rows of several sources, one child growable per field.
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Assembles struct rows by forwarding each append to one inner growable per field, while keeping
// the struct's own validity and row count. Source indices mean the same in every child, because
// each field's sources are collected in the order of the struct sources. `init_children` must run
// before the first append, or the rows would be counted without field values. Finishing takes the
// validity and every child's array and joins them in a checked constructor.
class StructGrowable final : public GrowableArray {
 public:
  StructGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity)
      : dtype_(sources[0]->dtype()), validity_(sources, use_validity, capacity), capacity_(capacity) {
    sources_.reserve(sources.size());
    for (const Array* a : sources) sources_.push_back(&array_cast<StructArray>(*a));
  }

  Status init_children() {
    const size_t n_fields = sources_[0]->num_children();
    children_.reserve(n_fields);
    std::vector<const Array*> field;
    for (size_t f = 0; f < n_fields; ++f) {
      field.clear();
      for (const StructArray* s : sources_) field.push_back(&s->child(f));
      // A struct that tracks validity makes its children track theirs, as null struct rows are
      // written as nulls into every child.
      auto child = growable_for_arrays(field, validity_.tracked(), capacity_);
      if (!child) return child.error();
      children_.push_back(std::move(*child));
    }
    return {};
  }

  void append_range(size_t source_index, size_t start, size_t length) override {
    check_growable_range(source_index, sources_.size(), start, length,
                         source_index < sources_.size() ? sources_[source_index]->len() : 0);
    const StructArray& src = *sources_[source_index];
    validity_.extend(src, start, length);
    // Rows are counted here rather than read from a child, so the count also holds for a struct
    // without fields.
    rows_ += length;
    // Without nulls the whole range goes to each child in one call. Past this branch the source
    // has nulls, so its validity can be dereferenced.
    if (src.null_count() == 0) {
      for (GrowableRef& c : children_) c->append_range(source_index, start, length);
      return;
    }
    // Null struct rows become nulls in every child, whatever the source children hold there; runs of
    // equal validity are appended at once.
    const Bitmap& v = *src.validity();
    // For row validity 1, 1, 0, 1 and the full range, each child gets rows 0 and 1 as a range,
    // then one null, then row 3 as a range.
    size_t r = start;
    const size_t end = start + length;
    while (r < end) {
      const bool valid = v.get_bit_unchecked(r);
      size_t run = r + 1;
      while (run < end && v.get_bit_unchecked(run) == valid) ++run;
      for (GrowableRef& c : children_) {
        if (valid) {
          c->append_range(source_index, r, run - r);
        } else {
          c->append_nulls(run - r);
        }
      }
      r = run;
    }
  }

  void append_nulls(size_t count) override {
    for (GrowableRef& c : children_) c->append_nulls(count);
    // Uses `rows_` before it is raised, since a validity started here needs the number of earlier
    // rows.
    validity_.append_nulls(count, rows_);
    rows_ += count;
  }

  size_t len() const override { return rows_; }
  Status status() const override {
    // Returns at the first failing child, in field order.
    for (const GrowableRef& c : children_) VEXIL_TRY(c->status());
    return {};
  }

  ArrayRef finish_boxed() override {
    std::optional<Bitmap> validity = validity_.finish();
    std::vector<ArrayRef> values;
    values.reserve(children_.size());
    for (GrowableRef& c : children_) values.push_back(c->finish_boxed());
    children_.clear();
    return std::make_unique<StructArray>(
        StructArray::new_checked(dtype_, rows_, std::move(values), std::move(validity)));
  }

 private:
  std::vector<const StructArray*> sources_;
  ArrowDataType dtype_;
  GrowableValidity validity_;
  std::vector<GrowableRef> children_;
  // Kept from the constructor so that `init_children` can reserve the same room in each child.
  size_t capacity_;
  size_t rows_ = 0;
};

}  // namespace

Result<GrowableRef> make_struct_growable(std::span<const Array* const> sources, bool use_validity, size_t capacity) {
  // Checked before construction, because the constructor reads `sources[0]`.
  VEXIL_ASSERT(!sources.empty(), "assertion failed: !arrays.is_empty()");
  auto g = std::make_unique<StructGrowable>(sources, use_validity, capacity);
  VEXIL_TRY(g->init_children());
  return GrowableRef(std::move(g));
}

}  // namespace vexil::arrow
