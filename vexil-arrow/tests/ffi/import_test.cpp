/// Import of C data interface records built by hand from the published layout: extents and starts per
/// kind, validity rules, the pointer and child checks with their exact texts, copies of misaligned
/// buffers, and the record's release once its last array is gone.
#include "vexil-arrow/ffi/import.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using T = ArrowDataType;

// Both counters are atomic because the last array, and with it the record's release, may go on a
// worker thread. Tests that measure root releases set this one to 0 first, since earlier imports
// in the same process also count.
std::atomic<int> g_root_releases{0};
// This counter is not reset anywhere, so an expected 0 covers every import that ran before the
// check in the same process.
std::atomic<int> g_child_releases{0};

// Has C linkage, as a C data interface callback. Clearing `release` is how the interface marks a
// record as released. Nothing is freed here, because the buffers belong to the test.
extern "C" void count_root_release(ArrowArray* r) {
  g_root_releases.fetch_add(1);
  r->release = nullptr;
}
extern "C" void count_child_release(ArrowArray* r) {
  g_child_releases.fetch_add(1);
  r->release = nullptr;
}

// A record whose buffers and children live in the test; only the root counts its releases.
struct Hand {
  // `rec.buffers` points into this vector's storage, so the Hand has to outlive the reads of its
  // pointer array. Adding a buffer later may move the storage, and then both `rec.buffers` and
  // `rec.n_buffers` must be set again.
  std::vector<const void*> buffers;
  std::vector<ArrowArray*> children;
  ArrowArray rec = empty_arrow_array();

  // The arguments run length, null_count, offset, as in the C struct. The two vectors are declared
  // before `rec` and filled in the initializer list, so the body can take their data pointers.
  // Pass `root = false` for a record that hangs below another one, so that a direct release of it
  // shows up in the child counter.
  Hand(int64_t length, int64_t null_count, int64_t offset, std::vector<const void*> b,
       std::vector<ArrowArray*> c = {}, bool root = true)
      : buffers(std::move(b)), children(std::move(c)) {
    rec.length = length;
    rec.null_count = null_count;
    rec.offset = offset;
    rec.n_buffers = int64_t(buffers.size());
    rec.buffers = buffers.data();
    rec.n_children = int64_t(children.size());
    rec.children = children.empty() ? nullptr : children.data();
    rec.release = root ? &count_root_release : &count_child_release;
  }
  // Gives the parent the address of the record inside this Hand, so a child Hand must stay in
  // place and alive as long as the parent's record is used.
  ArrowArray* child() { return &rec; }
};

// The Hand is const and keeps its own release pointer, so one Hand can be imported more than once,
// as `date` is below. Each import then brings its own root release.
Result<ArrayRef> import(const Hand& h, T dtype) {
  return import_array(foreign_array_owner_new(h.rec, std::move(dtype)));
}

// Element i is 10 + i, so a value read back tells which index it came from.
const int32_t kInts[] = {10, 11, 12, 13, 14, 15};
const uint8_t kAllValid[] = {0xff, 0xff};
// Validity bits are read from the lowest up: 0xfd is 11111101, so element 1 is null and the others
// are valid.
const uint8_t kSecondNull[] = {0xfd, 0xff};  // bit 1 unset

// Runs one Int32 buffer through several offsets and null counts, then tries single records for the
// special cases. Values, null flags, presence of a validity and the address of the values are all
// checked, so a wrong start cannot hide behind a right length.
TEST(FfiImportTest, PrimitiveOffsetsAndNullCounts) {
  struct Case {
    const char* name;
    int64_t offset, length, null_count;
    const uint8_t* validity;
    std::vector<int32_t> values;
    std::vector<bool> nulls;
    bool has_validity;
  };
  const Case cases[] = {
      {"offset 0", 0, 3, 0, nullptr, {10, 11, 12}, {false, false, false}, false},
      {"offset 2", 2, 3, 0, nullptr, {12, 13, 14}, {false, false, false}, false},
      // null_count 0: no validity even though buffer 0 marks a null.
      {"null count 0 ignores buffer 0", 0, 3, 0, kSecondNull, {10, 11, 12}, {false, false, false}, false},
      {"null count 1", 0, 3, 1, kSecondNull, {10, 11, 12}, {false, true, false}, true},
      // bit 1 of the validity is element 0 at offset 1.
      {"null count -1 counted on use", 1, 3, -1, kSecondNull, {11, 12, 13}, {true, false, false}, true},
  };
  for (const Case& c : cases) {
    // The table lists offset before length, but the constructor takes length, null_count, offset.
    Hand h(c.length, c.null_count, c.offset, {c.validity, kInts});
    ASSERT_OK_AND_ASSIGN(ArrayRef a, import(h, T::int32()));
    const auto& p = array_cast<PrimitiveArray<int32_t>>(*a);
    EXPECT_EQ(std::vector<int32_t>(p.values().begin(), p.values().end()), c.values) << c.name;
    EXPECT_EQ(p.validity() != nullptr, c.has_validity) << c.name;
    for (size_t i = 0; i < c.nulls.size(); ++i) EXPECT_EQ(p.is_null(i), c.nulls[i]) << c.name << " " << i;
    // Equal addresses show that the array reads the producer's memory directly; at offset 2 the
    // values begin at `kInts + 2`.
    EXPECT_EQ(p.values().data(), kInts + c.offset) << c.name << ": zero copy";
  }
  // The producer's count is taken as it is, not recounted.
  Hand trusted(3, 2, 0, {kAllValid, kInts});
  ASSERT_OK_AND_ASSIGN(ArrayRef a, import(trusted, T::int32()));
  EXPECT_EQ(a->null_count(), 2u);
  // Length 0 with no buffers at all.
  Hand empty(0, 0, 0, {});
  // `data()` of an empty vector need not be null, so the pointer is cleared by hand to test a
  // really null buffers array.
  empty.rec.buffers = nullptr;
  ASSERT_OK_AND_ASSIGN(ArrayRef e, import(empty, T::int64()));
  EXPECT_EQ(e->len(), 0u);
  // A logical type keeps its type over the native values.
  Hand date(2, 0, 0, {nullptr, kInts});
  ASSERT_OK_AND_ASSIGN(ArrayRef d, import(date, T::date32()));
  EXPECT_EQ(d->dtype(), T::date32());
  // The typed import checks the type against the element after taking the buffers.
  EXPECT_ENGINE_ERROR(ComputeError,
                      "PrimitiveArray can only be initialized with a DataType whose physical type is Primitive",
                      primitive_array_from_ffi<int64_t>(foreign_array_owner_new(date.rec, T::uint8())));
  // Bits 0 to 2 of 0xfd are 1, 0, 1, so the declared count of 1 agrees with the bitmap.
  Hand short_validity(3, 1, 0, {kSecondNull, kInts});
  ASSERT_OK_AND_ASSIGN(PrimitiveArray<int32_t> typed,
                       primitive_array_from_ffi<int32_t>(foreign_array_owner_new(short_validity.rec, T::int32())));
  EXPECT_EQ(typed.null_count(), 1u);
}

TEST(FfiImportTest, VariableAndFixedWidthLayouts) {
  // Utf8 at offset 2, length 3: offsets entries 2..5 of 6, bytes from 0 up to entry 5.
  const int32_t offsets[] = {0, 1, 3, 4, 4, 7, 99};
  const char bytes[] = "abbcdefgh";
  // The four offsets from entry 2 on are 3, 4, 4, 7. They give bytes 3 to 4 "c", an empty string,
  // and bytes 4 to 7 "def".
  Hand utf8(3, 0, 2, {nullptr, offsets, bytes});
  ASSERT_OK_AND_ASSIGN(ArrayRef u, import(utf8, T::utf8()));
  const auto& s = array_cast<Utf8Array<int32_t>>(*u);
  ASSERT_EQ(s.len(), 3u);
  EXPECT_EQ(s.value(0), "c");
  EXPECT_EQ(s.value(1), "");
  EXPECT_EQ(s.value(2), "def");
  // The extent of the bytes comes from offsets entry 2 + 3 = 5, which is 7. Taking the final entry
  // instead would claim 99 bytes.
  EXPECT_EQ(s.values().len(), 7u);
  // The bytes start at the producer's first byte and not at 3, because the offsets are kept as
  // absolute positions.
  EXPECT_EQ(static_cast<const void*>(s.values().data()), bytes);

  // FixedSizeBinary of width 4 at offset 1, length 2: bytes 4 to 12.
  const char fixed[] = "aaaabbbbccccdddd";
  Hand fsb(2, 0, 1, {nullptr, fixed});
  ASSERT_OK_AND_ASSIGN(ArrayRef f, import(fsb, T::fixed_size_binary(4)));
  const auto& fb = array_cast<FixedSizeBinaryArray>(*f);
  ASSERT_EQ(fb.len(), 2u);
  EXPECT_EQ(static_cast<const void*>(fb.values().data()), fixed + 4);
  EXPECT_EQ(fb.values().len(), 8u);

  // A List at offset 2, length 3 over its whole child.
  const int32_t list_offsets[] = {0, 1, 2, 4, 4, 6};
  Hand items(6, 0, 0, {nullptr, kInts}, {}, false);
  // Entries 2 to 5 of the offsets are 2, 4, 4, 6, so the three lists cover 2 to 4, nothing, and 4
  // to 6. The child is not cut to the range in use, which keeps these positions valid as they
  // stand.
  Hand list(3, 0, 2, {nullptr, list_offsets}, {items.child()});
  ASSERT_OK_AND_ASSIGN(ArrayRef l, import(list, T::list_of(T::int32())));
  const auto& la = array_cast<ListArray<int32_t>>(*l);
  ASSERT_EQ(la.len(), 3u);
  EXPECT_EQ(la.values().len(), 6u);
  EXPECT_EQ(la.range(0), std::make_pair(size_t(2), size_t(4)));
  EXPECT_EQ(la.range(2), std::make_pair(size_t(4), size_t(6)));
}

TEST(FfiImportTest, StructUnionAndFixedSizeList) {
  // Struct at offset 1, length 2: a child of length 3 is narrowed, a child of length 2 kept.
  Hand three(3, 0, 0, {nullptr, kInts}, {}, false);
  Hand two(2, 0, 0, {nullptr, kInts + 3}, {}, false);
  // The struct needs 2 rows from row 1. The first child has 3 rows and is cut to start at its row
  // 1, giving 11 and not 10. The second already has the struct's own length of 2, so it starts at
  // its row 0, which is 13.
  Hand st(2, 0, 1, {nullptr}, {three.child(), two.child()});
  const T st_type = T::struct_({Field("a", T::int32(), true), Field("b", T::int32(), true)});
  ASSERT_OK_AND_ASSIGN(ArrayRef s, import(st, st_type));
  const auto& sa = array_cast<StructArray>(*s);
  EXPECT_EQ(array_cast<PrimitiveArray<int32_t>>(sa.child(0)).value(0), 11);
  EXPECT_EQ(array_cast<PrimitiveArray<int32_t>>(sa.child(1)).value(0), 13);

  // Sparse union: buffer 1 is never read and there is no validity, whatever null_count says.
  const int8_t types[] = {0, 1, 0};
  Hand ua(3, 0, 0, {nullptr, kInts}, {}, false);
  Hand ub(3, 0, 0, {nullptr, kInts + 3}, {}, false);
  // The null_count of 5 is larger than the length of 3 on purpose: had it been taken over, the
  // check for 0 nulls below would fail.
  Hand un(3, 5, 0, {types}, {ua.child(), ub.child()});
  un.rec.n_buffers = 1;
  const T un_type = T::union_(UnionType{{Field("a", T::int32(), true), Field("b", T::int32(), true)}, std::nullopt,
                                        UnionMode::Sparse});
  ASSERT_OK_AND_ASSIGN(ArrayRef u, import(un, un_type));
  EXPECT_EQ(u->validity(), nullptr);
  EXPECT_EQ(u->null_count(), 0u);
  EXPECT_EQ(array_cast<UnionArray>(*u).child_index(1), 1u);

  // FixedSizeList of size 0: over an empty child it is empty, over a non-empty one refused.
  const T fsl0 = T::fixed_size_list(Field("item", T::int32(), true), 0);
  Hand none(0, 0, 0, {nullptr, kInts}, {}, false);
  Hand empty_list(0, 0, 0, {nullptr}, {none.child()});
  ASSERT_OK_AND_ASSIGN(ArrayRef e, import(empty_list, fsl0));
  EXPECT_EQ(e->len(), 0u);
  Hand some(2, 0, 0, {nullptr, kInts}, {}, false);
  // With a width of 0 the length cannot be derived from the child, and a child that still holds 2
  // values contradicts the width.
  Hand zero_width(1, 0, 0, {nullptr}, {some.child()});
  EXPECT_ENGINE_ERROR(InvalidOperation, "Zero-width array with values", import(zero_width, fsl0));
  EXPECT_EQ(g_child_releases.load(), 0) << "child records are freed by the root's release only";
}

TEST(FfiImportTest, ListOfDictionaries) {
  const int8_t keys[] = {1, 0, 1};
  const int32_t dict_offsets[] = {0, 3, 5};
  const char dict_bytes[] = "redgo";
  // The dictionary values are "red" (bytes 0 to 3) and "go" (bytes 3 to 5).
  Hand values(2, 0, 0, {nullptr, dict_offsets, dict_bytes}, {}, false);
  Hand dict(3, 0, 0, {nullptr, keys}, {}, false);
  // The values hang from the record's `dictionary` pointer and not from its children; the record's
  // own buffers hold the Int8 keys. The import has to follow this pointer one level below the
  // root.
  dict.rec.dictionary = values.child();
  const int32_t offsets[] = {0, 2, 3};
  Hand list(2, 0, 0, {nullptr, offsets}, {dict.child()});
  const T dict_type = T::dictionary(IntegerType::Int8, T::utf8(), false);
  ASSERT_OK_AND_ASSIGN(ArrayRef l, import(list, T::list_of(dict_type)));
  const auto& d = array_cast<DictionaryArray<int8_t>>(array_cast<ListArray<int32_t>>(*l).values());
  // The keys carry the plain integer type, while the array around them keeps the whole dictionary
  // type.
  EXPECT_EQ(d.keys().dtype(), T::int8());
  EXPECT_EQ(d.dtype(), dict_type);
  EXPECT_EQ(array_cast<Utf8Array<int32_t>>(d.values()).value(1), "go");
}

TEST(FfiImportTest, BrokenRecordsFailWithTheirTexts) {
  // The alignment to 8 makes the shift by 4 below land at exactly 4 mod 8, whatever the stack
  // address is.
  alignas(8) const void* slots[4] = {nullptr, kInts, nullptr, nullptr};
  struct Case {
    const char* name;
    std::function<Result<ArrayRef>()> run;
    std::string text;
  };
  // Storage for the records of the cases, kept alive through the loop.
  Hand misaligned(3, 0, 0, {nullptr, kInts});
  // Only the address of the pointer array is wrong here, not that of a data buffer. The check has
  // to come before the array is read, because reading pointers through this address is undefined
  // behaviour.
  misaligned.rec.buffers = reinterpret_cast<const void**>(reinterpret_cast<uintptr_t>(slots) + 4);
  Hand short_list(3, 0, 0, {nullptr});
  // Unlike `short_list`, which declares one buffer, this record declares two and leaves the second
  // null, so it passes the count check and reaches the null check.
  Hand null_buffer(3, 0, 0, {nullptr, nullptr});
  Hand item(2, 0, 0, {nullptr, kInts}, {}, false);
  const int32_t offsets[] = {0, 1, 2};
  Hand list(2, 0, 0, {nullptr, offsets}, {item.child()});
  Hand no_dictionary(2, 0, 0, {nullptr, kInts});
  Hand null_child(2, 0, 0, {nullptr, offsets}, {nullptr});
  const T list_type = T::list_of(T::int32());
  // The lambdas capture by reference and run only in the loop, so the records above must outlive
  // it. The texts are compared whole, with line breaks and indentation. A null child is reported
  // with the child's type Int32, and a null dictionary with the value type Utf8, not with the
  // outer type.
  const std::vector<Case> cases = {
      {"buffers a multiple of 4, not 8", [&] { return import(misaligned, T::int32()); },
       "an ArrowArray of type Int32\n            must have buffer 1 aligned to type *mut *const u8"},
      {"buffer n_buffers", [&] { return import(short_list, T::int32()); },
       "An ArrowArray of type Int32\n             must have buffer 1."},
      {"a null buffer", [&] { return import(null_buffer, T::int32()); },
       "An array of type Int32\n            must have a non-null buffer 1"},
      {"a null child", [&] { return import(null_child, list_type); },
       "an array of type Int32\n            must have a non-null child 0"},
      {"a Dictionary without dictionary",
       [&] { return import(no_dictionary, T::dictionary(IntegerType::Int32, T::utf8(), false)); },
       "an array of type Utf8\n                must have a non-null dictionary"},
  };
  for (const Case& c : cases) {
    auto r = c.run();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error().kind(), ErrorKind::ComputeError) << c.name;
    EXPECT_EQ(r.error().message(), c.text) << c.name;
  }
  // A List has child 0 only, so index 1 is the first one refused.
  auto child1 = ffi_child_dtype(list_type, 1);
  ASSERT_FALSE(child1.has_value());
  EXPECT_EQ(child1.error().message(), "Requested child 1 to type " + list_type.debug() + " that has no such child");
  const T ext = T::extension(ExtensionType{NameStr("e"), list_type, std::nullopt});
  // The extension is looked through: child 0 of an extension over a List is the List's item type.
  ASSERT_OK_AND_ASSIGN(T inner, ffi_child_dtype(ext, 0));
  EXPECT_EQ(inner, T::int32());
  // A record with nonzero union offset, or a zero-width FixedSizeBinary, is refused instead of misread.
  Hand fsb(1, 0, 0, {nullptr, kInts});
  EXPECT_ENGINE_ERROR(ComputeError, "C data interface: FixedSizeBinary records with width 0 are not supported",
                      import(fsb, T::fixed_size_binary(0)));
}

// Imports 2 elements at offset 1 from addresses with a chosen misalignment. The root counter tells
// the two outcomes apart: after a copy the record is already released while the array lives,
// otherwise it is released when the array goes.
TEST(FfiImportTest, MisalignedWideBuffersAreCopiedAndLetTheRecordGo) {
  // With the base aligned to 16, `shift` alone decides the misalignment. The largest read, Int128
  // at shift 8, ends at byte 8 + 3 * 16 = 56 of 80.
  alignas(16) uint8_t raw[80] = {};
  for (int i = 0; i < 80; ++i) raw[i] = uint8_t(i);
  struct Case {
    const char* name;
    T dtype;
    size_t shift;
    bool copied;
  };
  // The view case must stay last, because its branch below zeroes `raw` and with it the byte
  // pattern that the Int64 check compares.
  const Case cases[] = {
      {"Int64 at 4 mod 8", T::int64(), 4, true},
      {"Int128 at 8 mod 16", T::int128(), 8, true},
      {"Int8 at an odd address", T::int8(), 1, false},
      {"View at 4 mod 8", T::utf8_view(), 4, false},
  };
  for (const Case& c : cases) {
    g_root_releases = 0;
    Hand h(2, 0, 1, {nullptr, raw + c.shift});
    if (c.dtype == T::utf8_view()) {
      // Two inline views (length 0): no data buffers, lengths buffer last.
      std::memset(raw, 0, sizeof raw);
      h.buffers.push_back(nullptr);
      h.rec.n_buffers = 3;
      // The push_back may have moved the vector's storage, so the record is pointed at it again.
      h.rec.buffers = h.buffers.data();
    }
    ASSERT_OK_AND_ASSIGN(ArrayRef a, import(h, c.dtype));
    EXPECT_EQ(g_root_releases.load(), c.copied ? 1 : 0) << c.name << ": a copy holds no share of the record";
    if (c.dtype == T::int64()) {
      int64_t want;
      // Offset 1 skips 8 bytes, so the first element is at bytes 12 to 19. It is read with memcpy
      // because that address is not aligned for an int64_t.
      std::memcpy(&want, raw + c.shift + 8, 8);
      EXPECT_EQ(array_cast<PrimitiveArray<int64_t>>(*a).value(0), want);
    }
    if (c.dtype == T::int8()) {
      EXPECT_EQ(array_cast<PrimitiveArray<int8_t>>(*a).values().data(),
                reinterpret_cast<const int8_t*>(raw + c.shift + 1));
    }
    // Whether the data was copied or shared, the total after this is one release, not two.
    a.reset();
    EXPECT_EQ(g_root_releases.load(), 1) << c.name;
  }
}

// Keeps a slice and a child alive after the list itself is gone, drops them one by one, and lets
// the last one go on another thread. The second part checks the same count for an import that
// fails halfway.
TEST(FfiImportTest, TheReleaseRunsOnceAfterTheLastArrayEvenOnAWorker) {
  g_root_releases = 0;
  const int32_t offsets[] = {0, 2, 3, 6};
  Hand item(6, 0, 0, {nullptr, kInts}, {}, false);
  Hand list(3, 1, 0, {kSecondNull, offsets}, {item.child()});
  ArrayRef child;
  ArrayRef slice;
  {
    // The array and its clone both end with this block, so afterwards only `slice` and `child`
    // hold the record.
    ASSERT_OK_AND_ASSIGN(ArrayRef a, import(list, T::list_of(T::int32())));
    ArrayRef clone = a->boxed_clone();
    slice = a->slice_copy(1, 2);
    child = array_cast<ListArray<int32_t>>(*clone).values().boxed_clone();
  }
  EXPECT_EQ(g_root_releases.load(), 0);
  slice.reset();
  EXPECT_EQ(g_root_releases.load(), 0) << "the child still holds the record";
  // The child is moved into the lambda, so the worker holds the last share. The join comes before
  // the counter is read, so the release has finished by then.
  std::thread worker([moved = std::move(child)]() mutable { moved.reset(); });
  worker.join();
  EXPECT_EQ(g_root_releases.load(), 1);
  // A failed import releases every share it took: the record goes when the import returns.
  g_root_releases = 0;
  // The first struct child, `item`, is valid and this one has a null values buffer, so the struct
  // import has to fail although one of its children is sound.
  Hand bad_child(2, 0, 0, {nullptr, nullptr}, {}, false);
  Hand st(2, 0, 0, {nullptr}, {item.child(), bad_child.child()});
  const T st_type = T::struct_({Field("a", T::int32(), true), Field("b", T::int32(), true)});
  EXPECT_FALSE(import(st, st_type).has_value());
  EXPECT_EQ(g_root_releases.load(), 1);
  EXPECT_EQ(g_child_releases.load(), 0);
}

}  // namespace
}  // namespace vexil::arrow
