/// Tests of the offset-based byte-string arrays, their builder, and the binary and fixed-size binary growables.
#include "vexil-arrow/array/binary/binary.h"

#include <string>
#include <vector>

#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/growable/binary.h"
#include "vexil-arrow/array/growable/fixed_size_binary.h"
#include "vexil-arrow/array/new.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

// Takes the length from size(), so zero bytes inside the string would be kept.
Buffer<uint8_t> bytes_buffer(const std::string& s) {
  return Buffer<uint8_t>::from_slice({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}
// The caller must pass well-formed offsets, one more than there are values: {0, 2, 2, 5, 9}
// describes four values, the second of them empty.
template <class O>
OffsetsBuffer<O> offsets_of(std::vector<O> v) {
  return OffsetsBuffer<O>::new_unchecked(Buffer<O>::from_slice(v));
}

// Several calls break two rules at once to pin the order. In the first, offsets {0, 1} cut the
// two-byte character after its first byte, and large_utf8 is also the wrong type for 32-bit
// offsets; the UTF-8 error must win.
TEST(BinaryArrayTest, CheckedConstructionOrder) {
  // UTF-8 is checked before the type, the type after the validity.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid utf-8 sequence",
                      Utf8Array<int32_t>::try_new(ArrowDataType::large_utf8(), offsets_of<int32_t>({0, 1}),
                                                  bytes_buffer("\xc3\xa9"), std::nullopt));
  // Offsets {0, 2} describe one value but the mask has two bits. The type is wrong here too, so
  // this shows the validity is reported first.
  EXPECT_ENGINE_ERROR(ComputeError, "validity mask length must match the number of values",
                      Utf8Array<int32_t>::try_new(ArrowDataType::large_utf8(), offsets_of<int32_t>({0, 2}),
                                                  bytes_buffer("ab"), bitmap_new_zeroed(2)));
  // The same input without the mask leaves the type as the only fault.
  EXPECT_ENGINE_ERROR(ComputeError, "Utf8Array can only be initialized with DataType::Utf8 or DataType::LargeUtf8",
                      Utf8Array<int32_t>::try_new(ArrowDataType::large_utf8(), offsets_of<int32_t>({0, 2}),
                                                  bytes_buffer("ab"), std::nullopt));
  EXPECT_ENGINE_ERROR(ComputeError, "BinaryArray can only be initialized with DataType::Binary",
                      BinaryArray<int32_t>::try_new(ArrowDataType::utf8(), offsets_of<int32_t>({0, 2}),
                                                    bytes_buffer("ab"), std::nullopt));
  // The last offset, 3, points past the two bytes.
  EXPECT_ENGINE_ERROR(ComputeError, "offsets must not exceed the values length",
                      BinaryArray<int64_t>::try_new(ArrowDataType::large_binary(), offsets_of<int64_t>({0, 3}),
                                                    bytes_buffer("ab"), std::nullopt));
  ASSERT_OK_AND_ASSIGN(auto any_bytes,
                       BinaryArray<int32_t>::try_new(ArrowDataType::binary(), offsets_of<int32_t>({0, 1, 2}),
                                                     bytes_buffer("\xff\xfe"), std::nullopt));
  // 0xff and 0xfe can never occur in UTF-8; a byte-string array takes them because it does not
  // check its values as text.
  EXPECT_EQ(any_bytes.value(1)[0], 0xfe);
}

TEST(BinaryArrayTest, SliceSplitAndValidity) {
  // Four values: "ab", "", "cde" and "fghi". The text array below holds the same ones.
  auto a = BinaryArray<int32_t>::new_unchecked(ArrowDataType::binary(), offsets_of<int32_t>({0, 2, 2, 5, 9}),
                                               bytes_buffer("abcdefghi"), std::nullopt);
  auto u = Utf8Array<int32_t>::new_unchecked(ArrowDataType::utf8(), offsets_of<int32_t>({0, 2, 2, 5, 9}),
                                             bytes_buffer("abcdefghi"), std::nullopt);
  // 2 + 3 = 5 exceeds 4 values. The two array classes report this with different messages, so both
  // are pinned.
  EXPECT_PANIC("the offset of the new Buffer cannot exceed the existing length", a.slice(2, 3));
  EXPECT_PANIC("the offset of the new array cannot exceed the arrays' length", u.slice(2, 3));
  // Keeps values 1 and 2, "" and "cde".
  u.slice(1, 2);
  EXPECT_EQ(u.len(), 2u);
  EXPECT_EQ(u.value(1), "cde");
  // Slicing does not rebase the offsets: the first is still 2 and indexes the original bytes. Code
  // that reads the offsets must not assume they start at 0.
  EXPECT_EQ(u.offsets().first(), 2);

  // Both halves keep the offset at the cut, since n values need n + 1 offsets: the empty head has
  // 1 and the tail of four values has 5.
  auto [h0, t0] = a.split_in_two_typed(0);
  EXPECT_EQ(h0.offsets().size(), 1u);
  EXPECT_EQ(t0.offsets().size(), 5u);
  auto [h, t] = a.split_in_two_typed(3);
  EXPECT_EQ(h.len(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.value(0).data()), 4), "fghi");
  // Despite its name this call still panics when the split point, 5, lies past the length of 4.
  EXPECT_PANIC("the offset of the new Buffer cannot exceed the existing length", (void)a.split_in_two_no_check(5));

  // Applied to a copy, so that a is still whole for the next step. The mask must have one bit per
  // value, and 3 is not 4.
  EXPECT_PANIC("validity must be equal to the array's length",
               (void)BinaryArray<int32_t>(a).with_validity(bitmap_new_zeroed(3)));
  auto n = BinaryArray<int32_t>(a).with_validity(bitmap_new_zeroed(4));
  EXPECT_EQ(n.null_count(), 4u);
  // get reports a null slot as std::nullopt, although the value's bytes are still in the buffer.
  EXPECT_EQ(n.get(0), std::nullopt);
}

TEST(BinaryArrayTest, BuilderFreeze) {
  LargeUtf8Builder b;
  ASSERT_OK(b.try_push(std::string_view("ab")));
  // The null takes up a slot, so "cde" ends up at index 2 and not 1.
  b.push_null();
  ASSERT_OK(b.try_push(std::string_view("cde")));
  auto a = b.freeze();
  EXPECT_EQ(a.dtype(), ArrowDataType::large_utf8());
  EXPECT_EQ(a.null_count(), 1u);
  EXPECT_EQ(a.value(2), "cde");
  // freeze hands over the content and leaves an empty builder without a validity. The null of the
  // first round must not show up in the next array, which is why "x" freezes with none.
  auto again = b.freeze();
  EXPECT_EQ(again.len(), 0u);
  EXPECT_EQ(again.validity(), nullptr);
  ASSERT_OK(b.try_push(std::string_view("x")));
  EXPECT_EQ(b.freeze().validity(), nullptr);

  BinaryArrayBuilder<int32_t, BytesKind> narrow;
  // An empty byte string is still a value and takes up a slot.
  ASSERT_OK(narrow.try_push(std::span<const uint8_t>()));
  EXPECT_EQ(narrow.len(), 1u);
}

TEST(BinaryArrayTest, BinaryGrowable) {
  auto first = BinaryArray<int32_t>::new_unchecked(ArrowDataType::binary(), offsets_of<int32_t>({0, 2, 2}),
                                                   bytes_buffer("ab"), std::nullopt);
  // A sliced source whose first offset is not 0 is rebased.
  auto second = BinaryArray<int32_t>::new_unchecked(ArrowDataType::binary(), offsets_of<int32_t>({0, 4, 7}),
                                                    bytes_buffer("zzzzcde"), std::nullopt);
  // Leaves the single value "cde", whose bytes sit at 4 to 7 behind the unused "zzzz".
  second.slice(1, 1);
  const Array* sources[] = {&first, &second};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(sources, false, 3));
  // The arguments are source index, start and count, with the start taken within the sliced
  // source. These two calls append "ab", "" and then "cde".
  g->append_range(0, 0, 2);
  g->append_range(1, 0, 1);
  EXPECT_EQ(g->len(), 3u);
  // A null adds no bytes and repeats the last offset, hence the closing 5, 5, 5 below. The bytes
  // "zzzz" must not be copied either.
  g->append_nulls(2);
  ArrayRef out = g->finish_boxed();
  const auto& typed = array_cast<BinaryArray<int32_t>>(*out);
  EXPECT_EQ(std::vector<int32_t>(typed.offsets().span().begin(), typed.offsets().span().end()),
            (std::vector<int32_t>{0, 2, 2, 5, 5, 5}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(typed.values().data()), typed.values().size()), "abcde");
  // Neither source had a validity. It appears with the first appended null, and the earlier
  // values, such as the empty one at index 1, must stay valid.
  EXPECT_EQ(typed.null_count(), 2u);
  EXPECT_FALSE(typed.is_null(1));

  // Text arrays have their own growable as well.
  auto text = Utf8Array<int64_t>::new_unchecked(ArrowDataType::large_utf8(), offsets_of<int64_t>({0, 1, 3}),
                                                bytes_buffer("a\xc3\xa9"), bitmap_new_zeroed(2));
  const Array* texts[] = {&text};
  ASSERT_OK_AND_ASSIGN(GrowableRef gt, make_binary_growable(texts, false, 0));
  // Appends value 1 of the source twice. That value is null, so both copies are null, yet their
  // bytes are copied and value(1) can still read them.
  gt->append_range_repeated(0, 1, 1, 2);
  ArrayRef tout = gt->finish_boxed();
  EXPECT_EQ(array_cast<Utf8Array<int64_t>>(*tout).value(1), "\xc3\xa9");
  EXPECT_EQ(tout->null_count(), 2u);
  // 2 + 1 = 3 is past the two source values.
  EXPECT_PANIC("exceeds the length", gt->append_range(0, 2, 1));
}

TEST(BinaryArrayTest, FixedSizeBinaryGrowable) {
  EXPECT_ENGINE_ERROR(ComputeError, "FixedSizeBinaryArray expects a positive size",
                      fixed_size_binary_size(ArrowDataType::fixed_size_binary(0)));
  EXPECT_ENGINE_ERROR(ComputeError, "FixedSizeBinaryArray expects DataType::FixedSizeBinary. found Int32",
                      fixed_size_binary_size(ArrowDataType::int32()));
  // 4 bytes cannot be cut into values of 3.
  EXPECT_ENGINE_ERROR(ComputeError, "values (of len 4) must be a multiple of size (3) in FixedSizeBinaryArray.",
                      FixedSizeBinaryArray::try_new(ArrowDataType::fixed_size_binary(3), bytes_buffer("abcd"),
                                                    std::nullopt));
  ASSERT_OK_AND_ASSIGN(auto a, FixedSizeBinaryArray::try_new(ArrowDataType::fixed_size_binary(3),
                                                             bytes_buffer("abcdef"), std::nullopt));
  auto [h, t] = a.split_in_two(2);  // a split at the length is valid
  EXPECT_EQ(t->len(), 0u);
  // Zero-length copies and placeholders are fixed-size binary arrays of the same type.
  EXPECT_EQ(a.slice_copy(5, 0)->dtype(), ArrowDataType::fixed_size_binary(3));
  // 1 + 2 = 3 exceeds the two values. The copy above starts even further out, at 5, but is
  // accepted because its length is 0.
  EXPECT_PANIC("the offset of the new Buffer cannot exceed the existing length", (void)a.slice_copy(1, 2));
  ASSERT_OK_AND_ASSIGN(ArrayRef nulls, try_new_null_array(ArrowDataType::fixed_size_binary(3), 2));
  // Null slots take up space in a fixed-size array: 2 values of 3 bytes need 6.
  EXPECT_EQ(array_cast<FixedSizeBinaryArray>(*nulls).values().size(), 6u);
  EXPECT_EQ(nulls->null_count(), 2u);
  // Size 0 is refused even when no value is asked for.
  EXPECT_ENGINE_ERROR(ComputeError, "FixedSizeBinaryArray expects a positive size",
                      try_new_empty_array(ArrowDataType::fixed_size_binary(0)));
  const Array* sources[] = {&a};
  ASSERT_OK_AND_ASSIGN(GrowableRef g, growable_for_arrays(sources, false, 4));
  // Copies "def", the second value. The two nulls then add 3 bytes each, giving 9 in total.
  g->append_range(0, 1, 1);
  g->append_nulls(2);
  EXPECT_EQ(g->len(), 3u);
  ArrayRef out = g->finish_boxed();
  const auto& typed = array_cast<FixedSizeBinaryArray>(*out);
  EXPECT_EQ(typed.values().size(), 9u);
  EXPECT_EQ(typed.value_unchecked(0)[0], 'd');
  // Bytes under a null are filled with zero.
  EXPECT_EQ(typed.value_unchecked(2)[2], 0);
  EXPECT_EQ(typed.null_count(), 2u);
}

}  // namespace
}  // namespace vexil::arrow
