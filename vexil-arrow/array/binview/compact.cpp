/// The combined buffer list of several view arrays, and the compaction of view arrays whose data buffers hold
/// far more bytes than their values need.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

constexpr uint64_t kMinBufferBytes = 0x4000;

}  // namespace

CombinedViewBuffers combine_view_buffers(std::span<const ViewBuffers* const> lists) {
  CombinedViewBuffers out;
  out.starts.reserve(lists.size() + 1);
  std::unordered_map<const ViewBuffers*, uint32_t> seen;
  seen.reserve(lists.size());
  for (const ViewBuffers* list : lists) {
    const uint32_t start = static_cast<uint32_t>(out.buffers.size());
    auto [it, added] = seen.emplace(list, start);
    if (added) {
      if (out.buffers.size() + list->size() > std::numeric_limits<uint32_t>::max()) {
        panic("the combined buffer list of the view arrays passes the View's buffer index");
      }
      for (const Buffer<uint8_t>& b : *list) {
        out.total_bytes += b.size();
        out.buffers.push_back(b);
      }
    }
    out.starts.push_back(it->second);
  }
  return out;
}

template <class K>
BinaryViewArrayGeneric<K> view_array_maybe_compact(BinaryViewArrayGeneric<K> array) {
  if (array.total_buffer_bytes() <= kMinBufferBytes) return array;
  // Another holder keeps the buffers alive anyway: copying would only add memory.
  if (array.data_buffers().use_count() != 1) return array;
  const uint64_t n = array.len();
  // Buffers other arrays share stay alive whatever we do, so they do not count as savings.
  uint64_t reclaimable = 0;
  for (const Buffer<uint8_t>& b : *array.data_buffers()) {
    if (b.storage() && b.storage()->ref_count() < 2) reclaimable += b.size();
  }
  // The saving never exceeds the reclaimable bytes: below the threshold the value total is not worth a pass.
  if (reclaimable < kMinBufferBytes) return array;
  const uint64_t value_bytes = array.total_value_bytes();
  const uint64_t lower_bound = 16 * n + (value_bytes > 12 * n ? value_bytes - 12 * n : 0);
  const uint64_t footprint = 16 * n + reclaimable;
  const uint64_t saving = footprint > lower_bound ? footprint - lower_bound : 0;
  if (footprint < 4 * lower_bound || saving <= kMinBufferBytes - 1 || array.data_buffers()->empty()) {
    return array;
  }
  return view_array_compact(array);
}

template <class K>
BinaryViewArrayGeneric<K> view_array_compact(const BinaryViewArrayGeneric<K>& array) {
  ViewArrayBuilder<K> builder = ViewArrayBuilder<K>::with_capacity(array.len());
  const Buffer<uint8_t>* buffers = array.data_buffers()->data();
  for (const View& v : array.views()) builder.push_view(v, buffers);
  return std::move(builder).finish().with_validity(array.optional_validity());
}

template BinaryViewArrayGeneric<BytesKind> view_array_maybe_compact(BinaryViewArrayGeneric<BytesKind>);
template BinaryViewArrayGeneric<TextKind> view_array_maybe_compact(BinaryViewArrayGeneric<TextKind>);
template BinaryViewArrayGeneric<BytesKind> view_array_compact(const BinaryViewArrayGeneric<BytesKind>&);
template BinaryViewArrayGeneric<TextKind> view_array_compact(const BinaryViewArrayGeneric<TextKind>&);

}  // namespace vexil::arrow
