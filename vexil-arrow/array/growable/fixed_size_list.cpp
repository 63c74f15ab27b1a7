/// FixedSizeListGrowable: fixed-size list ranges, scaled by the width and forwarded to one child growable.
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Joins ranges of fixed-size lists by keeping validity and a list count here and passing the
// values on to one child growable. Child ranges are the list ranges multiplied by the width, so
// the child always holds width times as many entries as there are lists. The child is made by
// init_child, which must succeed before any append, status or finish call, since these use the
// child without a check.
class FixedSizeListGrowable final : public GrowableArray {
 public:
  FixedSizeListGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity)
      : dtype_(sources[0]->dtype()), validity_(sources, use_validity, capacity) {
    sources_.reserve(sources.size());
    for (const Array* a : sources) sources_.push_back(&array_cast<FixedSizeListArray>(*a));
    size_ = sources_[0]->size();
  }

  // Kept apart from the constructor because making the child can fail, and a Status can carry that
  // error to the factory.
  Status init_child() {
    std::vector<const Array*> children;
    children.reserve(sources_.size());
    // Children are listed in source order, so a source index means the same source in the child
    // growable.
    for (const FixedSizeListArray* s : sources_) children.push_back(&s->values());
    auto child = growable_for_arrays(children, validity_.tracked(), 0);
    if (!child) return child.error();
    child_ = std::move(*child);
    VEXIL_ASSERT(child_->len() == 0);
    return {};
  }

  void append_range(size_t source_index, size_t start, size_t length) override {
    check_range(source_index, start, length);
    validity_.extend(*sources_[source_index], start, length);
    length_ += length;
    // With width 3, lists 2 to 5 (start 2, length 4) are child entries 6 to 17 (start 6, length
    // 12).
    child_->append_range(source_index, start * size_, length * size_);
  }

  void append_range_repeated(size_t source_index, size_t start, size_t length, size_t copies) override {
    check_range(source_index, start, length);
    validity_.extend_repeated(*sources_[source_index], start, length, copies);
    length_ += length * copies;
    // The copies are passed down in one call, so a child with its own repeated append can use its
    // faster path.
    child_->append_range_repeated(source_index, start * size_, length * size_, copies);
  }

  void append_nulls(size_t count) override {
    // A null list still takes up its full width in the child: 2 null lists of width 3 add 6 null
    // entries. Skipping them would shift all later lists.
    child_->append_nulls(count * size_);
    // Must run before length_ grows, as it takes the count of earlier lists.
    validity_.append_nulls(count, length_);
    length_ += count;
  }

  size_t len() const override { return length_; }
  // Appending to the lists themselves records no error, so a failure can only come from the child.
  Status status() const override { return child_->status(); }

  ArrayRef finish_boxed() override {
    std::optional<Bitmap> validity = validity_.finish();
    ArrayRef values = child_->finish_boxed();
    // The list count is passed explicitly because with width 0 it could not be worked out from the
    // child's length.
    return std::make_unique<FixedSizeListArray>(
        FixedSizeListArray::new_checked(dtype_, length_, std::move(values), std::move(validity)));
  }

 private:
  void check_range(size_t source_index, size_t start, size_t length) const {
    check_growable_range(source_index, sources_.size(), start, length,
                         source_index < sources_.size() ? sources_[source_index]->len() : 0);
  }

  std::vector<const FixedSizeListArray*> sources_;
  ArrowDataType dtype_;
  GrowableValidity validity_;
  GrowableRef child_;
  size_t size_ = 0;
  // Counts lists, not child entries.
  size_t length_ = 0;
};

}  // namespace

Result<GrowableRef> make_fixed_size_list_growable(std::span<const Array* const> sources, bool use_validity,
                                                  size_t capacity) {
  VEXIL_ASSERT(!sources.empty(), "assertion failed: !arrays.is_empty()");
  auto g = std::make_unique<FixedSizeListGrowable>(sources, use_validity, capacity);
  VEXIL_TRY(g->init_child());
  return GrowableRef(std::move(g));
}

}  // namespace vexil::arrow
