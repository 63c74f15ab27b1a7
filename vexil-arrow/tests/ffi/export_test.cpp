/// Export of engine arrays as C data records: buffers and offsets per kind, validity realignment,
/// release of the tree, export then import equal for every kind of the IPC type table, and arrays
/// over borrowed memory.
#include "vexil-arrow/ffi/export.h"

#include <gtest/gtest.h>

#include "../io/ipc/type_table.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/ffi/borrowed.h"
#include "vexil-arrow/ffi/import.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using T = ArrowDataType;
using namespace vexil::arrow::ipc::test;

// An exported record released at scope end.
struct Exported {
  ArrowArray rec;
  explicit Exported(const Array& a) : rec(export_array(a.boxed_clone())) {}
  ~Exported() { release_arrow_array(&rec); }
};

TEST(FfiExportTest, BuffersAndOffsetsPerKind) {
  // Utf8 sliced at 1: three buffers, the offset is the offsets' element offset.
  Piece utf8 = sliced(offsets_binary<int32_t, TextKind>(T::utf8(), {"ab", "c", std::nullopt, "def"}, true), 1, 3);
  Exported u(*utf8.array);
  const auto& ua = array_cast<Utf8Array<int32_t>>(*utf8.array);
  EXPECT_EQ(u.rec.n_buffers, 3);
  EXPECT_EQ(u.rec.offset, 1);
  EXPECT_EQ(u.rec.length, 3);
  EXPECT_EQ(u.rec.null_count, 1);
  EXPECT_EQ(u.rec.buffers[1], ua.offsets().buffer().storage()->data()) << "storage start";
  EXPECT_EQ(u.rec.buffers[2], ua.values().data());
  EXPECT_EQ(uint64_t(u.rec.offset), ua.validity()->offset());

  // Utf8View with data buffers of 10 and 20 bytes: five buffers, the last holds the lengths.
  auto data = std::make_shared<ViewBuffers>();
  data->push_back(Buffer<uint8_t>::from_vec(Vec<uint8_t>(10, uint8_t('a'))));
  data->push_back(Buffer<uint8_t>::from_vec(Vec<uint8_t>(20, uint8_t('b'))));
  Vec<View> vs;
  vs.push_back(View::make_long(data->at(0).data(), 13, 1, 0));
  auto view = Utf8ViewArray::new_unchecked_unknown_totals(T::utf8_view(), Buffer<View>::from_vec(std::move(vs)),
                                                          data, std::nullopt);
  Exported v(view);
  ASSERT_EQ(v.rec.n_buffers, 5);
  const auto* lengths = static_cast<const int64_t*>(v.rec.buffers[4]);
  EXPECT_EQ(lengths[0], 10);
  EXPECT_EQ(lengths[1], 20);

  const NullArray nulls = NullArray::of_len(4);
  Exported n(nulls);
  EXPECT_EQ(n.rec.n_buffers, 1);
  EXPECT_EQ(n.rec.buffers[0], nullptr);
  EXPECT_EQ(n.rec.offset, 0);

  std::vector<std::pair<std::string, Piece>> members;
  members.emplace_back("x", ints<int64_t>(T::int64(), {1, 2}));
  members.emplace_back("y", bools({true, false}));
  Piece st = struct_of(std::move(members), {true, true});
  Exported s(*st.array);
  EXPECT_EQ(s.rec.n_buffers, 1);
  EXPECT_EQ(s.rec.n_children, 2);

  Piece dense = union_of(UnionMode::Dense, ints<int64_t>(T::int64(), {7, 8}), bools({true}), {0, 1, 0}, {0, 0, 1});
  Piece sparse = union_of(UnionMode::Sparse, ints<int64_t>(T::int64(), {1, 2, 3}), bools({true, false, true}),
                          {1, 0, 1}, {});
  EXPECT_EQ(Exported(*dense.array).rec.n_buffers, 2);
  EXPECT_EQ(Exported(*sparse.array).rec.n_buffers, 1);

  Piece cat = categorical({0, 1, std::nullopt}, {"red", "blue"});
  Exported d(*cat.array);
  EXPECT_EQ(d.rec.n_buffers, 2);
  ASSERT_NE(d.rec.dictionary, nullptr);
  EXPECT_EQ(d.rec.dictionary->length, 2);
}

TEST(FfiExportTest, AValidityOffFromItsDataIsRealigned) {
  // Values from element 2 of their storage, validity from bit 5 of its own.
  Vec<int64_t> raw;
  for (int64_t i = 0; i < 8; ++i) raw.push_back(i);
  const Buffer<int64_t> values = Buffer<int64_t>::from_vec(std::move(raw)).sliced(2, 4);
  Vec<uint8_t> bits(2, uint8_t(0xff));
  bits[0] = uint8_t(~(1u << 6));  // bit 6: element 1
  Bitmap validity = bitmap_sliced(bitmap_from_bytes_unchecked(std::move(bits), 16), 5, 4);
  auto array = PrimitiveArray<int64_t>::new_unchecked(T::int64(), values, validity);
  Exported e(array);
  EXPECT_EQ(e.rec.offset, 2);
  ASSERT_OK_AND_ASSIGN(ArrayRef back, import_array(foreign_array_owner_new(e.rec, T::int64())));
  e.rec.release = nullptr;  // the import owns it now
  EXPECT_TRUE(arrays_equal(array, *back));
  EXPECT_TRUE(back->is_null(1));
  EXPECT_EQ(back->null_count(), 1u);

  // Already aligned (both sliced at 3): exported unchanged.
  Piece p = sliced(ints<int64_t>(T::int64(), {0, 1, 2, std::nullopt, 4, 5}), 3, 3);
  ArrayRef same = p.array->boxed_clone();
  const Array* before = same.get();
  EXPECT_EQ(align_for_export(std::move(same)).get(), before);
}

TEST(FfiExportTest, OffsetsAndAlignedCopiesByKind) {
  // i64 values 5 elements into their storage, validity at bit 2: not aligned until copied.
  Vec<int64_t> raw;
  for (int64_t i = 0; i < 9; ++i) raw.push_back(i);
  const Buffer<int64_t> values = Buffer<int64_t>::from_vec(std::move(raw)).sliced(5, 3);
  Vec<uint8_t> bits(1, uint8_t(0xff));
  bits[0] = uint8_t(~(1u << 3));  // element 1
  const Bitmap validity = bitmap_sliced(bitmap_from_bytes_unchecked(std::move(bits), 8), 2, 3);
  const auto array = PrimitiveArray<int64_t>::new_unchecked(T::int64(), values, validity);
  EXPECT_EQ(primitive_array_ffi_offset(array), std::nullopt);
  const uint64_t held = values.storage()->ref_count();
  const PrimitiveArray<int64_t> aligned = primitive_array_ffi_aligned(array);
  EXPECT_EQ(primitive_array_ffi_offset(aligned), std::optional<uint64_t>(5));
  EXPECT_EQ(aligned.validity()->offset(), 5u);
  EXPECT_EQ(values.storage()->ref_count(), held + 1) << "the values are shared, not copied";
  EXPECT_TRUE(aligned.is_null(1));
  EXPECT_FALSE(aligned.is_null(0));
  // Without validity any values offset is aligned.
  const auto plain = PrimitiveArray<int64_t>::new_unchecked(T::int64(), values, std::nullopt);
  EXPECT_EQ(primitive_array_ffi_offset(plain), std::optional<uint64_t>(5));
  EXPECT_EQ(primitive_array_ffi_buffers(plain)[0], nullptr);
  // A list sliced with its validity is aligned at 1; with a fresh validity it is not.
  Piece list = sliced(list_of<int32_t>(ints<int32_t>(T::int32(), {1, 2, 3}), {0, 1, 2, 3}, {true, false, true}), 1, 2);
  EXPECT_EQ(ffi_offset(*list.array), std::optional<uint64_t>(1));
  ArrayRef fresh = list.array->replace_validity(bitmap_from_bytes_unchecked(Vec<uint8_t>(1, uint8_t(1)), 2));
  EXPECT_EQ(ffi_offset(*fresh), std::nullopt);
  EXPECT_EQ(ffi_offset(*ffi_aligned_copy(*fresh)), std::optional<uint64_t>(1));
  // Views and dictionaries realign the same way.
  Piece view = sliced(views<TextKind>({"a", std::nullopt, "a long enough string"}, true), 1, 2);
  ArrayRef view_fresh = view.array->replace_validity(bitmap_from_bytes_unchecked(Vec<uint8_t>(1, uint8_t(2)), 2));
  const Utf8ViewArray view_aligned = view_array_to_ffi_aligned(array_cast<Utf8ViewArray>(*view_fresh));
  EXPECT_EQ(ffi_offset(view_aligned), std::optional<uint64_t>(1));
  EXPECT_TRUE(arrays_equal(view_aligned, *view_fresh));
  Piece cat = sliced(categorical({0, std::nullopt, 1}, {"x", "y"}), 1, 2);
  ArrayRef cat_fresh = cat.array->replace_validity(bitmap_from_bytes_unchecked(Vec<uint8_t>(1, uint8_t(2)), 2));
  const auto cat_aligned = dictionary_array_to_ffi_aligned(array_cast<DictionaryArray<uint32_t>>(*cat_fresh));
  EXPECT_EQ(ffi_offset(cat_aligned), std::optional<uint64_t>(1));
  EXPECT_TRUE(arrays_equal(cat_aligned, *cat_fresh));
}

TEST(FfiExportTest, ReleaseFreesTheTreeAndTheArray) {
  Piece list = list_of<int32_t>(categorical({0, 1, 1}, {"a", "b"}), {0, 2, 3}, {true, true});
  const StorageRef& offsets = array_cast<ListArray<int32_t>>(*list.array).offsets().buffer().storage();
  const uint64_t held = offsets->ref_count();
  ArrowArray rec = export_array(list.array->boxed_clone());
  EXPECT_GT(offsets->ref_count(), held);
  ASSERT_EQ(rec.n_children, 1);
  EXPECT_NE(rec.children[0]->dictionary, nullptr);
  release_arrow_array(&rec);
  EXPECT_EQ(rec.release, nullptr);
  EXPECT_EQ(offsets->ref_count(), held);
}

TEST(FfiExportTest, ExportThenImportIsEqualForEveryKindOfTheTable) {
  for (const auto& [name, maker] : ipc_type_table()) {
    FileSpec spec = maker();
    for (auto& batch : spec.batches) {
      for (size_t c = 0; c < batch.size(); ++c) {
        const Array& a = *batch[c].array;
        ArrowArray rec = export_array(a.boxed_clone());
        auto back = import_array(foreign_array_owner_new(rec, a.dtype()));
        ASSERT_TRUE(back.has_value()) << name << " " << spec.columns[c] << ": " << back.error().display();
        EXPECT_EQ((*back)->dtype(), a.dtype()) << name << " " << spec.columns[c];
        EXPECT_TRUE(arrays_equal(a, **back)) << name << " " << spec.columns[c];
      }
    }
  }
}

TEST(FfiBorrowedTest, BorrowedArraysAreNeverOwnedAndTheirRecordGoesWithTheLastColumn) {
  const std::vector<uint32_t> positions = {4, 1, 3};
  BorrowLedger ledger;
  {
    PrimitiveArray<uint32_t> a = slice_as_u32_array(positions, &ledger);
    EXPECT_EQ(a.values().data(), positions.data());
    EXPECT_FALSE(a.values().is_unique());
    EXPECT_EQ(ledger.live(), 1u);
    ArrayRef s = a.slice_copy(1, 2);
    PrimitiveArray<uint32_t> moved = std::move(a);
    EXPECT_EQ(ledger.live(), 1u);
  }
  EXPECT_EQ(ledger.live(), 0u);
  EXPECT_EQ(slice_as_u32_array({}).len(), 0u);
  // A start that is not 4-aligned gives a private copy with the same values.
  alignas(8) uint8_t raw[16] = {};
  const uint32_t v[2] = {7, 9};
  std::memcpy(raw + 1, v, sizeof v);
  const std::span<const uint32_t> odd(reinterpret_cast<const uint32_t*>(raw + 1), 2);
  PrimitiveArray<uint32_t> copy = slice_as_u32_array(odd, &ledger);
  EXPECT_EQ(ledger.live(), 0u) << "the copy holds no share of the borrowed memory";
  EXPECT_EQ(copy.value(1), 9u);
  // Children first, then the dictionary, then the owner.
  auto owner = std::make_shared<int>(0);
  ArrowArray child = borrowed_array_record(owner, 0, 0, {});
  ArrowArray dict = borrowed_array_record(owner, 0, 0, {});
  ArrowArray rec = borrowed_array_record(owner, 0, 0, {nullptr}, {child}, dict);
  EXPECT_EQ(owner.use_count(), 4);
  release_borrowed_array(&rec);
  EXPECT_EQ(rec.release, nullptr);
  EXPECT_EQ(owner.use_count(), 1);
  release_borrowed_array(nullptr);
}

}  // namespace
}  // namespace vexil::arrow
