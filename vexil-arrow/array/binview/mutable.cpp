/// ViewArrayBuilder: buffer growth, shared-buffer adoption, validity and finishing.
#include "vexil-arrow/array/binview/mutable.h"

#include <algorithm>

#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-error/utf8.h"

namespace vexil::arrow {

namespace {

// Gathers values as Views plus the data buffers behind the long ones, then moves both into an
// immutable array. A copied long value lands in the in-progress buffer, and its View already
// carries the index that buffer gets once frozen, which is the current count of completed buffers.
// A step that adds another buffer to the completed list therefore has to freeze a non-empty
// in-progress buffer first. Views, validity and the two byte totals are separate state that has to
// advance together, since finishing compares the validity's length with the View count and passes
// the totals on as they stand.
constexpr size_t kFirstBufferSize = 8192;
constexpr size_t kMaxBufferSize = 16 * 1024 * 1024;

// A length or buffer index that does not fit the View's 32-bit fields.
[[noreturn]] void fail_u32_conversion() {
  panic("called `Result::unwrap()` on an `Err` value: TryFromIntError(())");
}

}  // namespace

template <class K>
ViewArrayBuilder<K> ViewArrayBuilder<K>::with_capacity(size_t n) {
  ViewArrayBuilder b;
  b.views_.reserve_exact(n);
  return b;
}

template <class K>
void ViewArrayBuilder<K>::start_new_buffer(size_t n) {
  if (n > UINT32_MAX) fail_u32_conversion();
  // Doubles the last capacity between the two limits, with `n` as the floor: after an 8192-byte
  // buffer a 100-byte value asks for 16384 bytes, while a 20 MiB value asks for exactly 20 MiB and
  // the buffer after it drops back to 16 MiB.
  const size_t cap = std::max(n, std::min(kMaxBufferSize, std::max(2 * in_progress_.capacity(), kFirstBufferSize)));
  Vec<uint8_t> fresh = Vec<uint8_t>::with_capacity(cap);
  Vec<uint8_t> old = std::exchange(in_progress_, std::move(fresh));
  // An empty buffer never becomes a completed buffer: the Views' indices count only filled ones.
  if (!old.empty()) completed_.emplace_back(std::move(old));
}

// Gives the index the next completed buffer will have, for example 2 when buffers 0 and 1 exist,
// so it has to be read before that buffer is appended.
template <class K>
uint32_t ViewArrayBuilder<K>::checked_buffer_index() const {
  if (completed_.size() > UINT32_MAX) fail_u32_conversion();
  return static_cast<uint32_t>(completed_.size());
}

template <class K>
Status ViewArrayBuilder<K>::try_push_checked(std::span<const uint8_t> bytes) {
  if constexpr (K::kUtf8) {
    if (!is_valid_utf8(bytes.data(), bytes.size())) {
      return EngineError::make_static(ErrorKind::ComputeError, "invalid utf8");
    }
  }
  push_value(bytes);
  return {};
}

template <class K>
void ViewArrayBuilder<K>::push_null() {
  views_.push_back(View{});
  if (validity_) {
    validity_->push(false);
  } else {
    // The null's View is already in place, so the new bitmap covers it and clears only its bit.
    // Creating the validity before the push would mark the preceding value null instead.
    init_validity(true);
  }
}

template <class K>
void ViewArrayBuilder<K>::extend_constant(size_t n, std::optional<std::span<const uint8_t>> value) {
  if (!value) {
    // Runs before the Views are appended, so the fresh bitmap covers the existing rows only: 3
    // rows and `n` = 2 end as 3 set and 2 unset bits.
    if (!validity_) init_validity(false);
    validity_->extend_unset(n);
    views_.extend_constant(n, View{});
    return;
  }
  if (validity_) validity_->extend_set(n);
  // The long bytes are stored once; every copy shares the same View.
  push_value_ignore_validity(*value);
  const View v = views_.back();
  views_.pop_back();
  // The single push above served to build the View, so its row and its length are taken back
  // before all `n` are added. A 20-byte value with `n` = 3 moves the total by 20, then 0, then 60.
  total_value_bytes_ -= v.length;
  total_value_bytes_ += uint64_t{v.length} * n;
  views_.extend_constant(n, v);
}

template <class K>
void ViewArrayBuilder<K>::extend_values(std::span<const std::string_view> values) {
  views_.reserve(values.size());
  if (validity_) validity_->extend_set(values.size());
  for (std::string_view v : values) push_value_ignore_validity(v);
}

template <class K>
size_t ViewArrayBuilder<K>::BufferKeyHash::operator()(const BufferKey& k) const noexcept {
  uint64_t h = reinterpret_cast<uintptr_t>(k.data) ^ (uint64_t{k.len} * 0x9E3779B97F4A7C15ULL);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

template <class K>
void ViewArrayBuilder<K>::push_view_shared(const View& v, const Buffer<uint8_t>* source_buffers) {
  total_value_bytes_ += v.length;
  // An inline View holds value bytes where a long one holds its buffer index, so it has to leave
  // before `buffer_index` is read.
  if (v.is_inline()) {
    views_.push_back(v);
    return;
  }
  const Buffer<uint8_t>& src = source_buffers[v.buffer_index];
  // Two windows of one storage may start at the same address: the length keeps them apart, so a View
  // never points past the buffer it was matched to.
  const BufferKey key{src.data(), src.size()};
  uint32_t index;
  if (key == last_key_) {
    index = last_index_;
  } else if (auto it = dedup_.find(key); it != dedup_.end()) {
    index = it->second;
  } else {
    index = adopt_buffer(src);
    dedup_.emplace(key, index);
  }
  last_key_ = key;
  last_index_ = index;
  // Buffers are adopted whole, so the offset stays correct and only the index is rewritten.
  View out = v;
  out.buffer_index = index;
  views_.push_back(out);
}

template <class K>
uint32_t ViewArrayBuilder<K>::adopt_buffer(Buffer<uint8_t> buffer) {
  // Copied values wait in the in-progress buffer under the next index; freeze it first so the adopted
  // buffer does not take that index from them.
  flush_in_progress();
  const uint32_t index = checked_buffer_index();
  total_buffer_bytes_ += buffer.size();
  completed_.push_back(std::move(buffer));
  return index;
}

template <class K>
void ViewArrayBuilder<K>::extend_views_unchanged(std::span<const View> views) {
  // Neither the buffer indices nor the buffer byte total is adjusted here; `adopt_buffer` is what
  // counts the bytes of a buffer added whole.
  views_.extend(views);
  total_value_bytes_ += sum_view_lengths(views);
}

template <class K>
std::span<const uint8_t> ViewArrayBuilder<K>::value_bytes_of(const View& v) const {
  if (v.is_inline()) return {v.inline_bytes(), v.length};
  // An index equal to the completed count can only mean the buffer that is still being filled.
  if (v.buffer_index == completed_.size()) return {in_progress_.data() + v.offset, v.length};
  return {completed_[v.buffer_index].data() + v.offset, v.length};
}

template <class K>
bool ViewArrayBuilder<K>::flush_in_progress() {
  if (in_progress_.empty()) return false;
  // The buffer lands at the index its Views already hold, so none of them needs rewriting.
  completed_.emplace_back(std::exchange(in_progress_, Vec<uint8_t>()));
  return true;
}

template <class K>
void ViewArrayBuilder<K>::init_validity(bool unset_last) {
  EditableBitmap bits = EditableBitmap::with_capacity(views_.capacity());
  bits.extend_set(views_.size());
  if (unset_last) bits.set(views_.size() - 1, false);
  validity_ = std::move(bits);
}

template <class K>
typename ViewArrayBuilder<K>::ArrayType ViewArrayBuilder<K>::finish() && {
  flush_in_progress();
  std::optional<Bitmap> validity;
  if (validity_) {
    // Catches rows added through `views_mut` or the calls that leave the validity alone when no
    // matching bits were pushed.
    VEXIL_ASSERT(validity_->len() == views_.size(), "validity must be equal to the array's length");
    validity = std::move(*validity_).freeze();
  }
  SharedViewBuffers buffers =
      completed_.empty() ? empty_view_buffers() : std::make_shared<const ViewBuffers>(std::move(completed_));
  ArrayType out = ArrayType::new_unchecked(ArrayType::kind_dtype(), Buffer<View>(std::move(views_)),
                                           std::move(buffers), std::move(validity), total_value_bytes_,
                                           total_buffer_bytes_);
  *this = ViewArrayBuilder();
  return out;
}

template <class K>
typename ViewArrayBuilder<K>::ArrayType ViewArrayBuilder<K>::take() {
  ViewArrayBuilder taken = std::exchange(*this, ViewArrayBuilder());
  return std::move(taken).finish();
}

template <class K>
ArrayRef ViewArrayBuilder<K>::take_boxed() {
  return std::make_unique<ArrayType>(take());
}

template class ViewArrayBuilder<BytesKind>;
template class ViewArrayBuilder<TextKind>;

BinaryViewArray view_array_from_one_value(std::optional<std::span<const uint8_t>> value) {
  BinaryViewBuilder b = BinaryViewBuilder::with_capacity(1);
  b.push_optional(value);
  return std::move(b).finish();
}

Utf8ViewArray utf8_view_array_from_one_value(std::optional<std::string_view> value) {
  Utf8ViewBuilder b = Utf8ViewBuilder::with_capacity(1);
  b.push_optional(value);
  return std::move(b).finish();
}

}  // namespace vexil::arrow
