/// ViewGrowable: mode choice, range appends per mode, repeated ranges and finishing.
#include "vexil-arrow/array/growable/binview.h"

#include <cstring>
#include <unordered_set>

namespace vexil::arrow {

// Joins ranges of view arrays, copying Views and, in one mode only, the bytes they point to. The
// constructor compares the sources' buffer lists and fixes the mode, which append_range and finish
// both follow. The builder collects the Views and a running total of value bytes, while validity
// is kept beside it. In the two modes that reuse source buffers, code that writes Views straight
// into the builder's vector must add their bytes to that total itself, since finish passes it on
// to the result.
template <class K>
ViewGrowable<K>::ViewGrowable(std::span<const Array* const> sources, bool use_validity, size_t capacity)
    : builder_(ViewArrayBuilder<K>::with_capacity(capacity)), validity_(sources, use_validity, capacity) {
  sources_.reserve(sources.size());
  for (const Array* a : sources) sources_.push_back(&array_cast<BinaryViewArrayGeneric<K>>(*a));
  dtype_ = sources_[0]->stored_dtype();

  // Lists are compared by address, not by content, so equal lists held in separate allocations
  // count as different. A single source always ends up in CommonBuffers.
  const ViewBuffers* first = sources_[0]->data_buffers().get();
  bool all_same = true;
  for (const auto* s : sources_) all_same = all_same && s->data_buffers().get() == first;
  if (all_same) {
    mode_ = Mode::CommonBuffers;
    common_buffers_ = sources_[0]->data_buffers();
    common_buffer_bytes_ = sources_[0]->total_buffer_bytes();
    return;
  }
  std::unordered_set<const ViewBuffers*> seen;
  bool shared = false;
  // An insert that finds its pointer already present reports false, which marks a shared list.
  // Lists A, B, A give SharedBuffers, while A, B give Copy.
  for (const auto* s : sources_) shared = shared || !seen.insert(s->data_buffers().get()).second;
  if (!shared) {
    mode_ = Mode::Copy;
    return;
  }
  mode_ = Mode::SharedBuffers;
  std::vector<const ViewBuffers*> lists;
  lists.reserve(sources_.size());
  for (const auto* s : sources_) lists.push_back(s->data_buffers().get());
  CombinedViewBuffers combined = combine_view_buffers(lists);
  starts_ = std::move(combined.starts);
  common_buffer_bytes_ = combined.total_bytes;
  common_buffers_ = std::make_shared<const ViewBuffers>(std::move(combined.buffers));
}

template <class K>
void ViewGrowable<K>::append_range(size_t source_index, size_t start, size_t length) {
  check_growable_range(source_index, sources_.size(), start, length,
                       source_index < sources_.size() ? sources_[source_index]->len() : 0);
  const BinaryViewArrayGeneric<K>& src = *sources_[source_index];
  validity_.extend(src, start, length);
  std::span<const View> views = src.views().span().subspan(start, length);
  const Buffer<uint8_t>* buffers = src.data_buffers()->data();
  switch (mode_) {
    case Mode::CommonBuffers:
      // The result will hold the very list these Views index, so they stay correct without any
      // change.
      builder_.extend_views_unchanged(views);
      break;
    case Mode::SharedBuffers: {
      const uint32_t shift = starts_[source_index];
      Vec<View>& out = builder_.views_mut();
      // The unchecked pushes below rely on this room.
      out.reserve(length);
      uint64_t value_bytes = 0;
      for (View v : views) {
        value_bytes += v.length;
        // An inline View keeps its bytes where a long one keeps its buffer index, so shifting it
        // would corrupt the value. For a long View, a shift of 2 turns buffer index 1 into 3.
        if (!v.is_inline()) v.buffer_index += shift;
        out.push_back_unchecked(v);
      }
      builder_.add_total_value_bytes(value_bytes);
      break;
    }
    case Mode::Copy:
      builder_.reserve(length);
      for (const View& v : views) builder_.push_view(v, buffers);
      break;
  }
}

template <class K>
void ViewGrowable<K>::append_range_repeated(size_t source_index, size_t start, size_t length, size_t copies) {
  // This returns before the range check, so with zero copies even an invalid range is accepted.
  if (copies == 0) return;
  const size_t v0 = builder_.len();
  const uint64_t t0 = builder_.total_value_bytes();
  append_range(source_index, start, length);
  if (copies == 1 || length == 0) return;
  // append_range has already recorded the validity of the first copy, so only the others are
  // added.
  validity_.extend_repeated(*sources_[source_index], start, length, copies - 1);
  // The first pass already renumbered or re-pointed its Views, so later copies repeat them verbatim and
  // touch neither bytes nor buffers.
  const size_t v1 = builder_.len();
  const uint64_t added = builder_.total_value_bytes() - t0;
  Vec<View>& views = builder_.views_mut();
  // All room is taken before the loop, so the block at v0 stays in place and each copy lands
  // behind it without overlap. With v0 = 10, 3 Views and 4 copies, 9 more slots are reserved and
  // the copies start at 13, 16 and 19.
  views.reserve((v1 - v0) * (copies - 1));
  for (size_t c = 1; c < copies; ++c) {
    std::memcpy(static_cast<void*>(views.spare()), views.data() + v0, (v1 - v0) * sizeof(View));
    views.set_len(views.size() + (v1 - v0));
  }
  // The first pass counted its own bytes: if it added 50, four copies add 150 more here.
  builder_.add_total_value_bytes(added * (copies - 1));
}

template <class K>
void ViewGrowable<K>::append_nulls(size_t count) {
  // Validity goes first because it needs the length from before the null Views are added.
  validity_.append_nulls(count, builder_.len());
  builder_.views_mut().extend_constant(count, View{});
}

template <class K>
BinaryViewArrayGeneric<K> ViewGrowable<K>::finish() {
  ViewArrayBuilder<K> taken = std::exchange(builder_, ViewArrayBuilder<K>());
  std::optional<Bitmap> validity = validity_.finish();
  check_validity_len(validity, taken.len());
  if (mode_ != Mode::Copy) {
    // The total is read before the Views are moved out of the builder.
    const uint64_t value_bytes = taken.total_value_bytes();
    Buffer<View> views(std::move(taken.views_mut()));
    return BinaryViewArrayGeneric<K>::new_unchecked(dtype_, std::move(views), common_buffers_, std::move(validity),
                                                    value_bytes, common_buffer_bytes_);
  }
  // In Copy mode the builder owns the buffers. Its array is wrapped again to attach the stored
  // data type and the validity, which the builder never received.
  BinaryViewArrayGeneric<K> built = std::move(taken).finish();
  return BinaryViewArrayGeneric<K>::new_unchecked(dtype_, built.views(), built.data_buffers(), std::move(validity),
                                                  built.cached_total_value_bytes(), built.total_buffer_bytes());
}

template class ViewGrowable<BytesKind>;
template class ViewGrowable<TextKind>;

Result<GrowableRef> make_binview_growable(std::span<const Array* const> sources, bool use_validity,
                                          size_t capacity) {
  VEXIL_ASSERT(!sources.empty(), "assertion failed: !arrays.is_empty()");
  if (sources[0]->dtype().to_physical_type().type == PhysicalType::Utf8View) {
    return GrowableRef(std::make_unique<ViewGrowable<TextKind>>(sources, use_validity, capacity));
  }
  return GrowableRef(std::make_unique<ViewGrowable<BytesKind>>(sources, use_validity, capacity));
}

}  // namespace vexil::arrow
