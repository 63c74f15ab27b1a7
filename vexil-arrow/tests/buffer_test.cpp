/// Vec release/adopt, Buffer sharing and slicing, sole-holder writes and taking vectors back from storage.
#include <gtest/gtest.h>

#include <memory>

#include "vexil-arrow/buffer/buffer.h"
#include "vexil-arrow/buffer/storage.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

TEST(Vec, GrowsReleasesAndAdopts) {
  Vec<int64_t> v;
  for (int64_t i = 0; i < 100; ++i) v.push_back(i);
  EXPECT_EQ(v.size(), 100u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(v.data()) % kVecAlignment, 0u);
  const int64_t* p = v.data();
  RawVec<int64_t> raw = v.release();
  EXPECT_TRUE(v.empty());
  Vec<int64_t> back = Vec<int64_t>::adopt(raw);
  EXPECT_EQ(back.data(), p);
  EXPECT_EQ(back[99], 99);
  Vec<uint8_t> zeros(5);
  EXPECT_EQ(zeros[4], 0);
}

TEST(Buffer, SharesSlicesAndWritesOnlyWhenSole) {
  Vec<int32_t> v{1, 2, 3, 4, 5};
  const int32_t* p = v.data();
  Buffer<int32_t> b(std::move(v));
  EXPECT_EQ(b.data(), p);  // frozen without copying
  EXPECT_TRUE(b.is_unique());
  Buffer<int32_t> s = b.sliced(1, 3);
  EXPECT_EQ(s[0], 2);
  EXPECT_EQ(s.storage_offset(), 1u);
  EXPECT_EQ(b.storage()->ref_count(), 2u);
  EXPECT_FALSE(b.get_mut().has_value());
  EXPECT_FALSE(b.into_vec().has_value());
  EXPECT_PANIC("offset + length may not exceed length of array", s.sliced(2, 2));

  // make_mut on a shared buffer copies; the other holder keeps its values.
  std::span<int32_t> w = s.make_mut();
  w[0] = 20;
  EXPECT_EQ(b[1], 2);
  EXPECT_EQ(s[0], 20);
  EXPECT_TRUE(s.is_unique());
  EXPECT_TRUE(b.is_unique());
  auto back = b.into_vec();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->data(), p);
  EXPECT_EQ(back->size(), 5u);
}

TEST(BufferStorage, TakeVecRules) {
  StorageRef bytes = storage_from_vec(Vec<uint8_t>{1, 2, 3});
  EXPECT_FALSE(storage_take_vec<uint16_t>(bytes).has_value());  // other element layout
  {
    StorageRef second = bytes;
    EXPECT_FALSE(storage_take_vec<uint8_t>(bytes).has_value());  // two holders
    EXPECT_FALSE(storage_unique_slice<uint8_t>(bytes).has_value());
  }
  ASSERT_TRUE(storage_unique_slice<uint8_t>(bytes).has_value());
  auto v = storage_take_vec<uint8_t>(bytes);
  ASSERT_TRUE(v.has_value());
  EXPECT_FALSE(bytes);
  EXPECT_EQ(v->size(), 3u);

  static const uint8_t kStatic[4] = {};
  // Static headers are never freed: keep this one reachable for the leak checker.
  static StorageRef* st = new StorageRef(storage_from_static(kStatic, 4));
  EXPECT_FALSE(storage_take_vec<uint8_t>(*st).has_value());
  EXPECT_FALSE((*st)->is_unique());

  // Empty vectors release without freeing anything.
  StorageRef empty = storage_from_vec(Vec<uint64_t>());
  EXPECT_EQ(empty->byte_len(), 0u);
}

TEST(BufferStorage, ForeignOwnerReleasedByLastHolder) {
  int released = 0;
  auto record = std::shared_ptr<void>(new int(7), [&](void* p) {
    ++released;
    delete static_cast<int*>(p);
  });
  static const uint8_t kData[8] = {};
  StorageRef a = storage_from_foreign(ForeignArrayOwner{record, nullptr}, kData, 8);
  StorageRef b = storage_from_foreign(ForeignArrayOwner{record, nullptr}, kData, 8);
  record.reset();
  EXPECT_FALSE(storage_take_vec<uint8_t>(a).has_value());
  a.reset();
  EXPECT_EQ(released, 0);
  b.reset();
  EXPECT_EQ(released, 1);
}


TEST(BufferStorage, BorrowedMemoryIsNeverExclusivelyHeld) {
  uint32_t lent[3] = {7, 8, 9};
  BorrowLedger ledger;
  {
    StorageRef s = storage_from_borrowed(lent, sizeof(lent), &ledger);
    EXPECT_EQ(ledger.live(), 1u);
    // One holder, yet no in-place write may reach the lender's memory.
    EXPECT_EQ(s->ref_count(), 1u);
    EXPECT_FALSE(s->is_unique());
    EXPECT_FALSE(storage_unique_slice<uint32_t>(s).has_value());
    EXPECT_FALSE(storage_take_vec<uint32_t>(s).has_value());
    Buffer<uint32_t> b = Buffer<uint32_t>::from_storage(s);
    EXPECT_EQ(b.data(), lent);
    EXPECT_FALSE(b.get_mut().has_value());
    EXPECT_FALSE(b.into_vec().has_value());
    // make_mut copies instead of writing through.
    b.make_mut()[0] = 70;
    EXPECT_EQ(lent[0], 7u);
    EXPECT_EQ(ledger.live(), 1u);
  }
  // The last holder leaves the memory alone and tells the ledger.
  EXPECT_EQ(ledger.live(), 0u);
  EXPECT_EQ(lent[2], 9u);
  // A foreign owner with one holder is not exclusively held either.
  static const uint8_t kData[4] = {};
  StorageRef f = storage_from_foreign(ForeignArrayOwner{}, kData, 4);
  EXPECT_FALSE(f->is_unique());
}

}  // namespace
}  // namespace vexil::arrow
