/// ListGrowable: large-list ranges of several sources, their offsets rebased onto one child growable.
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Builds one large-list array by growing validity, offsets and child values side by side. A
// non-empty range adds its entry lengths to the offsets and hands the matching span of child
// values to one inner growable, which takes the same source index because its sources are
// collected in the same order. `init_child` must succeed before such an append, `status` or
// `finish_boxed`, since they dereference `child_`; `make_list_growable` sees to that.
class ListGrowable final : public GrowableArray {
 public:
  ListGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity)
      : dtype_(sources[0]->dtype()), offsets_(Offsets<int64_t>::with_capacity(capacity)),
        validity_(sources, use_validity, capacity) {
    sources_.reserve(sources.size());
    for (const Array* a : sources) sources_.push_back(&array_cast<LargeListArray>(*a));
  }

  /// Creates the child growable; its kind may be refused (a list of LargeUtf8 values, for one).
  Status init_child() {
    std::vector<const Array*> children;
    children.reserve(sources_.size());
    for (const LargeListArray* s : sources_) children.push_back(&s->values());
    // Children of a list that tracks validity track their own, so nulls under it stay nulls.
    auto child = growable_for_arrays(children, validity_.tracked(), 0);
    if (!child) return child.error();
    child_ = std::move(*child);
    return {};
  }

  void append_range(size_t source_index, size_t start, size_t length) override {
    // The fallback length 0 avoids indexing `sources_` with a bad index before the check can panic
    // on it.
    check_growable_range(source_index, sources_.size(), start, length,
                         source_index < sources_.size() ? sources_[source_index]->len() : 0);
    const LargeListArray& src = *sources_[source_index];
    validity_.extend(src, start, length);
    // Without this return, `start + length - 1` would name the entry before `start`, or wrap when
    // `start` is 0.
    if (length == 0) return;
    auto pushed = offsets_.try_extend_from_slice(src.offsets().span(), start, length);
    if (!pushed) panic(pushed.error().display());
    // The child range comes from the entries' own bounds: with source offsets 0, 2, 5, 9, start 1
    // and length 2 copy child values 2 up to 9, seven in all.
    const size_t first = src.range(start).first;
    const size_t last = src.range(start + length - 1).second;
    child_->append_range(source_index, first, last - first);
  }

  void append_nulls(size_t count) override {
    // Runs before the offsets grow, because `len()` reads them and must still give the count
    // before these nulls.
    validity_.append_nulls(count, len());
    // Repeats the last offset, so null entries span no values and the child needs no append.
    offsets_.extend_constant(count);
  }

  size_t len() const override { return offsets_.len_proxy(); }
  Status status() const override { return child_->status(); }

  ArrayRef finish_boxed() override {
    std::optional<Bitmap> validity = validity_.finish();
    OffsetsBuffer<int64_t> offsets = offsets_.freeze();
    ArrayRef values = child_->finish_boxed();
    return std::make_unique<LargeListArray>(
        LargeListArray::new_checked(dtype_, std::move(offsets), std::move(values), std::move(validity)));
  }

 private:
  std::vector<const LargeListArray*> sources_;
  ArrowDataType dtype_;
  Offsets<int64_t> offsets_;
  GrowableValidity validity_;
  GrowableRef child_;
};

}  // namespace

Result<GrowableRef> make_list_growable(std::span<const Array* const> sources, bool use_validity, size_t capacity) {
  auto g = std::make_unique<ListGrowable>(sources, use_validity, capacity);
  VEXIL_TRY(g->init_child());
  return GrowableRef(std::move(g));
}

}  // namespace vexil::arrow
