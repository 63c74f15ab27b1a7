/// GroupIndex reads and the range arithmetic of GroupIndexView.
#include "vexil-core/frame/group_by/group_index.h"

#include <algorithm>
#include <limits>

#include "vexil-error/panic.h"

namespace vexil {

size_t GroupIndex::len() const {
  if (const auto* s = slices()) return s->slices.size();
  return row_lists()->first_rows.size();
}

uint32_t GroupIndex::group_len(size_t i) const {
  if (const auto* s = slices()) return s->slices[i][1];
  return static_cast<uint32_t>(row_lists()->row_lists[i].len());
}

uint32_t GroupIndex::first_row(size_t i) const {
  if (const auto* s = slices()) return s->slices[i][0];
  return row_lists()->first_rows[i];
}

bool GroupIndex::sorted_by_first() const {
  if (is_slices()) return true;
  return row_lists()->sorted_by_first;
}

std::pair<size_t, size_t> slice_bounds(size_t n, int64_t offset, uint64_t length) {
  if (n > static_cast<size_t>(std::numeric_limits<int64_t>::max())) panic("array length larger than i64::MAX");
  const int64_t sn = static_cast<int64_t>(n);
  int64_t start = offset >= 0 ? offset : offset + sn;
  // The sum saturates at the largest signed value: lengths come from user slices and may be huge.
  const __int128 wide_stop = static_cast<__int128>(start) + static_cast<__int128>(length);
  int64_t stop = wide_stop > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                                  : static_cast<int64_t>(wide_stop);
  start = std::clamp<int64_t>(start, 0, sn);
  stop = std::clamp<int64_t>(stop, 0, sn);
  if (stop < start) stop = start;
  return {static_cast<size_t>(start), static_cast<size_t>(stop)};
}

GroupIndexView::GroupIndexView() : full_(std::make_shared<const GroupIndex>(GroupIndex{GroupSlices{}})) {}

GroupIndexView::GroupIndexView(std::shared_ptr<const GroupIndex> full, int64_t offset, uint64_t length)
    : full_(std::move(full)), offset_(offset), length_(length) {
  VEXIL_ASSERT(full_ != nullptr);
  std::tie(start_, stop_) = slice_bounds(full_->len(), offset_, length_);
}

GroupIndexView GroupIndexView::share(GroupIndex index) {
  const size_t n = index.len();
  return GroupIndexView(std::make_shared<const GroupIndex>(std::move(index)), 0, n);
}

std::span<const GroupSlice> GroupIndexView::slices() const {
  if (const auto* s = full_->slices()) return std::span<const GroupSlice>(s->slices).subspan(start_, len());
  return {};
}

std::span<const uint32_t> GroupIndexView::first_rows() const {
  if (const auto* r = full_->row_lists()) return std::span<const uint32_t>(r->first_rows).subspan(start_, len());
  return {};
}

std::span<const UnitVec<uint32_t>> GroupIndexView::row_lists() const {
  if (const auto* r = full_->row_lists())
    return std::span<const UnitVec<uint32_t>>(r->row_lists).subspan(start_, len());
  return {};
}

bool GroupIndexView::overlapping() const {
  const auto* s = full_->slices();
  return s != nullptr && s->overlapping;
}

bool GroupIndexView::sorted_by_first() const { return full_->sorted_by_first(); }

GroupIndexView GroupIndexView::slice(int64_t offset, uint64_t length) const {
  // The new offset is relative to the full index (saturating, so extreme offsets stay extreme).
  int64_t off;
  if (__builtin_add_overflow(offset_, offset, &off))
    off = offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return GroupIndexView(full_, off, std::min(length, length_));
}

std::shared_ptr<const GroupIndex> GroupIndexView::as_index() const {
  if (start_ == 0 && stop_ == full_->len()) return full_;
  if (const auto* s = full_->slices()) {
    GroupSlices out{{s->slices.begin() + start_, s->slices.begin() + stop_}, s->overlapping};
    return std::make_shared<const GroupIndex>(GroupIndex{std::move(out)});
  }
  const auto* r = full_->row_lists();
  GroupRowLists out;
  out.first_rows.assign(r->first_rows.begin() + start_, r->first_rows.begin() + stop_);
  out.row_lists.assign(r->row_lists.begin() + start_, r->row_lists.begin() + stop_);
  out.sorted_by_first = r->sorted_by_first;
  return std::make_shared<const GroupIndex>(GroupIndex{std::move(out)});
}

}  // namespace vexil
