/// List offset normalisation.
#include "vexil-arrow/array/list/normalize.h"

#include <fmt/format.h>

#include "vexil-arrow/buffer/buffer.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Rebases list arrays so that their offsets start at 0 and their child holds just the covered
// elements. The typed template does the work for one level, and the untyped entry point picks its
// offset width from the type tag. The two call each other, so nested lists are handled one level
// per round, outermost first.
[[noreturn]] void assert_eq_failed(uint64_t left, uint64_t right) {
  panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", left, right));
}

void assert_eq(uint64_t left, uint64_t right) {
  if (left != right) [[unlikely]] assert_eq_failed(left, right);
}

}  // namespace

ArrayRef normalize_nested_list_offsets(const Array& array) {
  switch (array.dtype().tag()) {
    case ArrowTypeTag::List:
      return std::make_unique<ListArray<int32_t>>(list_array_normalize_offsets(array_cast<ListArray<int32_t>>(array)));
    case ArrowTypeTag::LargeList:
      return std::make_unique<ListArray<int64_t>>(list_array_normalize_offsets(array_cast<ListArray<int64_t>>(array)));
    default: return array.boxed_clone();
  }
}

template <OffsetType O>
ListArray<O> list_array_normalize_offsets(const ListArray<O>& array) {
  const OffsetsBuffer<O>& offsets = array.offsets();
  const O first = offsets.first();
  const uint64_t span = static_cast<uint64_t>(offsets.last() - first);
  if (first == 0 && array.values().len() == span) return array;

  // Subtracting the first offset keeps every list's length: [3, 5, 9] becomes [0, 2, 6], and the
  // child is then cut to the 6 elements from position 3.
  OffsetsBuffer<O> rebased = offsets;
  if (first != 0) {
    const std::span<const O> src = offsets.span();
    auto v = Vec<O>::with_capacity(src.size());
    for (const O o : src) v.push_back_unchecked(static_cast<O>(o - first));
    rebased = OffsetsBuffer<O>::new_unchecked(Buffer<O>(std::move(v)));
  }
  ArrayRef values = array.values().slice_copy(static_cast<size_t>(first), static_cast<size_t>(span));
  const ArrowTypeTag tag = values->dtype().tag();
  // Slicing a list child narrows only its own offsets window, so its first offset may now be above
  // 0 and it needs its own pass.
  if (tag == ArrowTypeTag::List || tag == ArrowTypeTag::LargeList) values = normalize_nested_list_offsets(*values);
  assert_eq(static_cast<uint64_t>(rebased.first()), 0);
  assert_eq(values->len(), static_cast<uint64_t>(rebased.last() - rebased.first()));
  auto out = ListArray<O>::try_new(array.dtype(), std::move(rebased), std::move(values), array.optional_validity());
  if (!out) panic("called `Result::unwrap()` on an `Err` value");
  return std::move(*out);
}

// The template body lives in this source file, so other translation units link against these two
// instantiations.
template ListArray<int32_t> list_array_normalize_offsets(const ListArray<int32_t>&);
template ListArray<int64_t> list_array_normalize_offsets(const ListArray<int64_t>&);

}  // namespace vexil::arrow
