/// IPC body encoding: field nodes, buffer entries and body bytes of each array kind, sliced arrays,
/// bitmaps off a byte boundary, compressed buffers, view compaction and the variadic counts.
#include "vexil-arrow/io/ipc/write/serialize.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/tests/nested_util.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow::ipc {
namespace {

using namespace vexil::arrow::test;
using Entries = std::vector<IpcBufferEntry>;
using Nodes = std::vector<IpcFieldNode>;

// Encodes one array into a fresh writer and checks what must hold for any array: `offset` agrees
// with the bytes written, and the body ends on a multiple of 64 because each buffer is padded.
IpcBodyWriter encode(const Array& a, IpcCompression c = IpcCompression::None) {
  IpcBodyWriter w;
  w.reset(c);
  Status st = serialize_array_ipc(a, w);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().display());
  EXPECT_EQ(w.offset, static_cast<int64_t>(w.body.size()));
  EXPECT_EQ(w.body.size() % 64, 0u);
  return w;
}

// Reads an entry's bytes as values of T. The entry's length excludes padding, so 12 bytes give
// three int32 values. The bytes are copied because the body need not be aligned for T. Use it on
// uncompressed bodies only; a compressed buffer holds a prefix and a frame instead of values.
template <class T>
std::vector<T> values_at(const IpcBodyWriter& w, const IpcBufferEntry& e) {
  std::vector<T> out(size_t(e.length) / sizeof(T));
  std::memcpy(out.data(), w.body.data() + e.offset, out.size() * sizeof(T));
  return out;
}

ArrayRef utf8(const std::vector<std::optional<std::string>>& v) {
  BinaryArrayBuilder<int32_t, TextKind> b;
  for (const auto& s : v) {
    if (s) {
      EXPECT_TRUE(b.try_push(std::string_view(*s)).has_value());
    } else {
      b.push_null();
    }
  }
  return b.take_boxed();
}

TEST(IpcSerializeTest, PrimitiveNullAndEmptyLayouts) {
  IpcBodyWriter w = encode(*i32s({1, std::nullopt, 3}));
  // A node is the row count followed by the null count.
  EXPECT_EQ(w.nodes, (Nodes{{3, 1}}));
  // Validity takes one byte and is padded to 64, so the 12 value bytes start at 64 and are padded
  // in turn, which makes 128. The entries record the lengths before padding.
  EXPECT_EQ(w.buffers, (Entries{{0, 1}, {64, 12}}));
  EXPECT_EQ(w.body.size(), 128u);
  // Row 0 is the lowest bit, so valid, null, valid gives 0b101.
  EXPECT_EQ(w.body[0], 0b101);
  const std::vector<int32_t> values = values_at<int32_t>(w, w.buffers[1]);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[2], 3);

  w = encode(*i32s({1, 2, 3}));
  // Without nulls the validity buffer keeps its entry, with length 0, but writes nothing, so the
  // values start at 0. Readers find buffers by position, so the entry cannot be left out.
  EXPECT_EQ(w.buffers, (Entries{{0, 0}, {0, 12}}));
  EXPECT_EQ(w.body.size(), 64u);

  w = encode(NullArray::of_len(4));
  EXPECT_EQ(w.nodes, (Nodes{{4, 4}}));
  // A null array has no buffers at all, not even an empty validity entry; the node alone describes
  // it.
  EXPECT_TRUE(w.buffers.empty());

  w = encode(*i64s({}));
  EXPECT_EQ(w.nodes, (Nodes{{0, 0}}));
  EXPECT_EQ(w.buffers, (Entries{{0, 0}, {0, 0}}));
  EXPECT_TRUE(w.body.empty());
}

TEST(IpcSerializeTest, BitmapsAreRepackedOnlyOffAByteBoundary) {
  // 24 bits: byte 0 = 0b10101010, byte 1 = 0b11110000, byte 2 = 0b00001111.
  std::vector<bool> b;
  for (uint8_t byte : {uint8_t(0xAA), uint8_t(0xF0), uint8_t(0x0F)}) {
    for (int i = 0; i < 8; ++i) b.push_back((byte >> i) & 1);
  }
  const Bitmap all = bits(b);
  struct Case {
    uint64_t offset;
    std::vector<uint8_t> want;
  };
  // Bits 3..12: 1,0,1,0,1, 0,0,0,0,1 -> 0b00010101, then 0b10 (upper bits zero).
  const Case cases[] = {{3, {0x15, 0x02}}, {8, {0xF0, 0x0F}}};
  // At offset 8 the two bytes are copied as they stand, so the second is 0x0F although just its
  // two lowest bits belong to the ten. Bits past the length are zero when the bitmap is repacked,
  // but may be anything when it is copied.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const Bitmap ten = all.sliced(c.offset, 10);
    IpcBodyWriter w;
    ASSERT_OK(ipc_write_bitmap(&ten, 10, w));
    EXPECT_EQ(w.buffers, (Entries{{0, 2}}));
    EXPECT_EQ(std::vector<uint8_t>(w.body.begin(), w.body.begin() + 2), c.want);
  }
  // A boolean array sliced at bit 3 writes both its bitmaps from bit 0.
  BooleanArray flags = BooleanArray::from_options(std::vector<std::optional<bool>>{
      true, false, true, std::nullopt, true, true, false, std::nullopt, true, false});
  // Keeps rows 3 to 8 of the ten, two of which are null. Neither bitmap starts on a byte boundary
  // then, so both must be repacked.
  flags.slice(3, 6);
  IpcBodyWriter w = encode(flags);
  EXPECT_EQ(w.nodes, (Nodes{{6, 2}}));
  EXPECT_EQ(w.body[w.buffers[0].offset], 0b101110);  // rows: null, T, T, F, null, T
  // The mask is the validity just checked. It leaves out rows 0 and 4, whose value bits lie under
  // nulls and carry no meaning.
  EXPECT_EQ(w.body[w.buffers[1].offset] & 0b101110, 0b100110);
}

TEST(IpcSerializeTest, SlicedVariableSizeArraysAreRebased) {
  // A list sliced to offsets [10, 12, 12, 15]: written [0, 2, 2, 5] with child values 10..14.
  OptI64 child;
  for (int64_t i = 0; i < 20; ++i) child.push_back(i);
  LargeListArray list = large_list(i64s(child), {0, 4, 10, 12, 12, 15, 20});
  list.slice(2, 3);
  IpcBodyWriter w = encode(list);
  // The child is cut to the range the slice uses, 15 - 10 = 5 values, instead of all 20. Buffers
  // come in the order list validity, offsets, child validity, child values, which is why the
  // values are entry 3.
  EXPECT_EQ(w.nodes, (Nodes{{3, 0}, {5, 0}}));
  EXPECT_EQ(values_at<int64_t>(w, w.buffers[1]), (std::vector<int64_t>{0, 2, 2, 5}));
  EXPECT_EQ(values_at<int64_t>(w, w.buffers[3]), (std::vector<int64_t>{10, 11, 12, 13, 14}));

  // A Utf8 array sliced so that its first offset is 5.
  ArrayRef text = utf8({"hello", "ab", std::nullopt, "xyz"});
  text->slice(1, 3);
  w = encode(*text);
  // The slice has the offsets 5, 7, 7, 10. Taking off the first gives 0, 2, 2, 5, and the text
  // must then start at "ab" too, or the offsets would point into "hello".
  EXPECT_EQ(values_at<int32_t>(w, w.buffers[1]), (std::vector<int32_t>{0, 2, 2, 5}));
  EXPECT_EQ(std::string(w.body.begin() + w.buffers[2].offset, w.body.begin() + w.buffers[2].offset + 5), "abxyz");

  // A map sliced to rows [2, 4) of offsets 0, 2, 5, 5, 9, 10: offsets 0, 0, 4, entries [5, 9).
  OptI64 keys, vals;
  for (int64_t i = 0; i < 10; ++i) {
    keys.push_back(i);
    vals.push_back(100 + i);
  }
  StructArray entries = struct_of({"key", "value"}, arrays(i64s(keys), i64s(vals)));
  // The map type is built from the entries' own dtype, so the two agree when new_checked compares
  // them.
  ArrowDataType map_type = T::map(Field("entries", entries.dtype(), false), false);
  MapArray map = MapArray::new_checked(map_type, offsets_of<int32_t>({0, 2, 5, 5, 9, 10}),
                                       std::make_unique<StructArray>(entries), std::nullopt);
  map.slice(2, 2);
  w = encode(map);
  EXPECT_EQ(values_at<int32_t>(w, w.buffers[1]), (std::vector<int32_t>{0, 0, 4}));
  EXPECT_EQ(w.nodes[1], (IpcFieldNode{4, 0}));
  // Entries struct: validity, then keys (validity, values) and values.
  EXPECT_EQ(values_at<int64_t>(w, w.buffers[4]), (std::vector<int64_t>{5, 6, 7, 8}));
}

TEST(IpcSerializeTest, DenseUnionWritesTypeIdsOffsetsThenChildren) {
  std::vector<Field> fields = {Field("a", T::int64(), true), Field("b", T::float64(), true),
                               Field("c", T::utf8_view(), true)};
  ArrowDataType dtype = T::union_(UnionType{fields, std::nullopt, UnionMode::Dense});
  ASSERT_OK_AND_ASSIGN(UnionArray u, UnionArray::try_new(dtype, Buffer<int8_t>::from_slice(std::vector<int8_t>{0, 1, 2, 0}),
                                                       arrays(i64s({7, 8}), f64s({1.5}), texts({"x"})),
                                                       Buffer<int32_t>::from_slice(std::vector<int32_t>{0, 0, 0, 1})));
  IpcBodyWriter w = encode(u);
  // The union has no nulls of its own, and in a dense union each child keeps its own length: 2, 1
  // and 1 rows under a union of 4.
  EXPECT_EQ(w.nodes, (Nodes{{4, 0}, {2, 0}, {1, 0}, {1, 0}}));
  // The union has two buffers, type ids and offsets, and no validity. Each child adds two; for the
  // view child these are validity and views, because "x" is short enough to be stored inside its
  // view and needs no data buffer. That is also why the variadic count is 0.
  ASSERT_EQ(w.buffers.size(), 2u + 2 + 2 + 2);
  EXPECT_EQ(values_at<int8_t>(w, w.buffers[0]), (std::vector<int8_t>{0, 1, 2, 0}));
  EXPECT_EQ(values_at<int32_t>(w, w.buffers[1]), (std::vector<int32_t>{0, 0, 0, 1}));
  EXPECT_EQ(values_at<int64_t>(w, w.buffers[3]), (std::vector<int64_t>{7, 8}));
  EXPECT_EQ(w.variadic_counts, (std::vector<int64_t>{0}));
}

TEST(IpcSerializeTest, SlicedSparseUnionWritesTheMatchingChildRows) {
  std::vector<Field> fields = {Field("a", T::int64(), true), Field("b", T::int64(), true)};
  ArrowDataType dtype = T::union_(UnionType{fields, std::nullopt, UnionMode::Sparse});
  ASSERT_OK_AND_ASSIGN(UnionArray u, UnionArray::try_new(dtype, Buffer<int8_t>::from_slice(std::vector<int8_t>{0, 1, 1, 0}),
                                                       arrays(i64s({1, 2, 3, 4}), i64s({10, 20, 30, 40})), std::nullopt));
  // In a sparse union row i of the union is row i of each child, so all children must be cut to
  // the same rows 1 and 2, including "a", which neither of these rows selects.
  u.slice(1, 2);
  IpcBodyWriter w = encode(u);
  EXPECT_EQ(w.nodes, (Nodes{{2, 0}, {2, 0}, {2, 0}}));
  EXPECT_EQ(values_at<int8_t>(w, w.buffers[0]), (std::vector<int8_t>{1, 1}));
  // There is no offsets buffer here, so type ids are entry 0, "a" takes 1 and 2, and the values of
  // "b" are entry 4.
  EXPECT_EQ(values_at<int64_t>(w, w.buffers[4]), (std::vector<int64_t>{20, 30}));
}

TEST(IpcSerializeTest, CompressedBuffersStartWithTheirLength) {
  for (IpcCompression c : {IpcCompression::Lz4Frame, IpcCompression::Zstd}) {
    SCOPED_TRACE(int(c));
    OptI64 child;
    for (int64_t i = 0; i < 8; ++i) child.push_back(i);
    LargeListArray list = large_list(i64s(child), {0, 2, 4, 8});
    // Leaves the offsets 2, 4, 8, which are rebased to 0, 2, 6, and the six child values 2 to 7.
    // Compression works on these rebased bytes, so the prefixes must be 3 * 8 = 24 and 6 * 8 = 48.
    list.slice(1, 2);
    IpcBodyWriter w = encode(list, c);
    // List validity absent: an empty entry without prefix; the rebased offsets and the child's
    // values carry the 8-byte uncompressed length; the child's absent validity is empty too.
    ASSERT_EQ(w.buffers.size(), 4u);
    EXPECT_EQ(w.buffers[0], (IpcBufferEntry{0, 0}));
    EXPECT_EQ(w.buffers[2].length, 0);
    for (size_t k : {size_t(1), size_t(3)}) {
      int64_t n;
      std::memcpy(&n, w.body.data() + w.buffers[k].offset, 8);
      EXPECT_EQ(n, k == 1 ? 3 * 8 : 6 * 8);
      std::vector<uint8_t> raw(static_cast<size_t>(n));
      // The entry's length counts the 8-byte prefix, so the frame starts 8 bytes in and is 8 bytes
      // shorter.
      const std::span<const uint8_t> frame(w.body.data() + w.buffers[k].offset + 8, size_t(w.buffers[k].length - 8));
      ASSERT_OK(c == IpcCompression::Zstd ? decompress_zstd(frame, raw) : decompress_lz4(frame, raw));
      std::vector<int64_t> got(raw.size() / 8);
      std::memcpy(got.data(), raw.data(), raw.size());
      EXPECT_EQ(got, k == 1 ? (std::vector<int64_t>{0, 2, 6}) : (std::vector<int64_t>{2, 3, 4, 5, 6, 7}));
    }
    // Even zero bytes get a prefix and a frame.
    IpcBodyWriter e;
    e.reset(c);
    ASSERT_OK(write_ipc_bytes({}, e));
    // This differs from an absent validity bitmap, which stays at length 0 with no prefix. Just
    // the prefix would be 8 bytes, so more than 8 means a frame follows it.
    EXPECT_GT(e.buffers[0].length, 8);
    EXPECT_EQ(e.body.size(), 64u);
  }
}

TEST(IpcSerializeTest, BigEndianValues) {
  std::vector<uint8_t> out;
  // 258 is 0x0102, so its bytes come out as 1, 2, and the value 1 as 0, 1.
  encode_values_big_endian<int16_t>(std::vector<int16_t>{1, 258}, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 1, 2}));
  i128 v;
  uint8_t in[16];
  for (int i = 0; i < 16; ++i) in[i] = uint8_t(i);
  std::memcpy(&v, in, 16);
  out.clear();
  encode_values_big_endian<i128>(std::span<const i128>(&v, 1), out);
  // The sixteen bytes must be reversed as one unit. Swapping the two 8-byte halves separately
  // would put 7 first instead of 15.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 15 - i);
}

// A view array of `n` values of `len` bytes whose data buffers hold `extra` unused bytes.
Utf8ViewArray views_with_waste(size_t n, size_t len, size_t extra) {
  std::vector<uint8_t> data(n * len + extra, 'q');
  std::vector<View> views;
  // The unused bytes lie at the front, so value i starts at `extra + i * len`. `len` has to be
  // above 12, because the format stores shorter values inside the view, where they would not refer
  // to the buffer.
  for (size_t i = 0; i < n; ++i) views.push_back(View::make_long(data.data() + extra + i * len, uint32_t(len), 0, uint32_t(extra + i * len)));
  auto buffers = std::make_shared<const ViewBuffers>(ViewBuffers{Buffer<uint8_t>::from_slice(data)});
  return Utf8ViewArray::new_unchecked_unknown_totals(T::utf8_view(), Buffer<View>::from_slice(views), buffers,
                                                     std::nullopt);
}

TEST(IpcSerializeTest, WastefulTopLevelViewsAreCompacted) {
  struct Case {
    size_t n, len, extra;
    int64_t written;
  };
  // 100 value bytes in 5000 buffer bytes are compacted; 1000 in 1100 are written as they are.
  const Case cases[] = {{5, 20, 4900, 100}, {50, 20, 100, 1100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    std::vector<ArrayRef> cols;
    cols.push_back(std::make_unique<Utf8ViewArray>(views_with_waste(c.n, c.len, c.extra)));
    IpcBodyWriter w;
    EncodedIpcMessage m;
    // Goes through encode_record_batch rather than the `encode` helper, because compaction is
    // tested for the columns of a batch.
    ASSERT_OK(encode_record_batch(c.n, cols, IpcCompression::None, w, m));
    // Validity, views and one data buffer; entry 2 is the one whose size shows whether the unused
    // bytes were written.
    ASSERT_EQ(w.buffers.size(), 3u);
    EXPECT_EQ(w.buffers[2].length, c.written);
    EXPECT_EQ(m.body.size(), size_t(w.offset));
  }
}

TEST(IpcSerializeTest, OneVariadicCountPerViewArrayAtEveryDepth) {
  // Struct{Utf8View, LargeList<Utf8View>}, List<Utf8View>, Map<Utf8View, Utf8View> and a sparse
  // union of a view: one count each, in node order.
  ArrayRef two_buffers;
  {
    Utf8ViewBuilder b;
    for (int i = 0; i < 3; ++i) b.push_value(std::string(5000, char('a' + i)));
    two_buffers = std::make_unique<Utf8ViewArray>(std::move(b).finish());
  }
  // How the builder splits 15000 bytes into buffers is up to the builder, so the count is read
  // from the array. It must be at least 2 to tell a count of buffers from a count of one per
  // array.
  const auto nbuf = int64_t(array_cast<Utf8ViewArray>(*two_buffers).data_buffers()->size());
  ASSERT_GE(nbuf, 2);
  StructArray s = struct_of({"a", "b"}, arrays(texts({"x"}), std::make_unique<LargeListArray>(large_list(two_buffers->boxed_clone(), {0, 3}))));
  ListArray<int32_t> l = ListArray<int32_t>::new_checked(list_default_dtype<int32_t>(texts({"y"})->dtype()),
                                                          offsets_of<int32_t>({0, 1}), texts({"y"}), std::nullopt);
  // Although one row is kept, the value column still counts `nbuf` buffers below: the count
  // follows the buffers the array holds, not those its rows refer to.
  StructArray entries = struct_of({"key", "value"}, arrays(texts({"k"}), two_buffers->slice_copy(0, 1)));
  MapArray map = MapArray::new_checked(T::map(Field("entries", entries.dtype(), false), false), offsets_of<int32_t>({0, 1}),
                                       std::make_unique<StructArray>(entries), std::nullopt);
  std::vector<Field> ufields = {Field("v", T::utf8_view(), true)};
  ASSERT_OK_AND_ASSIGN(UnionArray u, UnionArray::try_new(T::union_(UnionType{ufields, std::nullopt, UnionMode::Sparse}),
                                                       Buffer<int8_t>::from_slice(std::vector<int8_t>{0}),
                                                       arrays(texts({"u"})), std::nullopt));
  std::vector<ArrayRef> cols = arrays(std::make_unique<StructArray>(s), std::make_unique<ListArray<int32_t>>(l),
                                      std::make_unique<MapArray>(map), std::make_unique<UnionArray>(u));
  IpcBodyWriter w;
  EncodedIpcMessage m;
  ASSERT_OK(encode_record_batch(1, cols, IpcCompression::None, w, m));
  // In node order: "a" of the struct 0, the list inside "b" nbuf, the list of "y" 0, the map's
  // keys 0, its values nbuf, and the union's child 0. Arrays with no data buffers still add their
  // 0, because a reader assigns the counts to view arrays by position.
  EXPECT_EQ(w.variadic_counts, (std::vector<int64_t>{0, nbuf, 0, 0, nbuf, 0}));
}

}  // namespace
}  // namespace vexil::arrow::ipc
