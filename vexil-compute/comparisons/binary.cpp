/*
 * Compares arrays of byte strings row by row, or view arrays against one value, and returns a
 * bitmap with one bit per row. Each public kernel hands its inputs to a helper for its layout,
 * which takes raw pointers once and lets a small closure compute the bit of row i. Plain kernels
 * do not look at validity; the missing forms first run the plain kernel and then combine its
 * bitmap with the validity of the inputs. Ordering exists for view arrays alone and rests on a
 * four-byte prefix key, with the full bytes read when the keys tie. The templates are defined
 * here, so the explicit instantiations decide which element kinds callers can link against.
 */
#include "vexil-compute/comparisons/binary.h"

#include <algorithm>
#include <cstring>

#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/comparisons/derive.h"
#include "vexil-compute/comparisons/length_check.h"

namespace vexil::compute {

using arrow::Bitmap;
using arrow::BinaryArrayGeneric;
using arrow::BinaryViewArrayGeneric;
using arrow::View;

namespace {

// Every bit is known to be set, so the unset count is stored as 0 up front and need not be counted
// later.
Bitmap all_set(uint64_t n) {
  Bitmap b = arrow::bitmap_new_all_set(n);
  b.set_cached_unset_count(0);
  return b;
}

// Offset arrays: lengths first, bytes only for rows of equal length.
template <arrow::OffsetType O, class K, bool kEq>
Bitmap offset_values_eq(const BinaryArrayGeneric<O, K>& a, const BinaryArrayGeneric<O, K>& b) {
  // Must come before the closure is built: it indexes both offset buffers with the row numbers of
  // a, so a shorter b would be read past its end.
  detail::check_same_len(a.len(), b.len());
  const O* oa = a.offsets().data();
  const O* ob = b.offsets().data();
  const uint8_t* va = a.values().data();
  const uint8_t* vb = b.values().data();
  // Row i spans offsets i to i + 1, so n rows need n + 1 offsets. With offsets 0, 2, 5 in a and 3,
  // 5, 8 in b, row 0 has length 2 on both sides and compares a's bytes from 0 with b's bytes from
  // 3; the start positions themselves need not agree.
  return arrow::bitmap_from_trusted_len_iter(a.len(), [=](uint64_t i) {
    const O sa = oa[i];
    const O sb = ob[i];
    const O la = oa[i + 1] - sa;
    // The length test comes first, which keeps memcmp within both values. Two empty values are
    // equal without calling memcmp, whose pointers must be valid even for a count of zero, while
    // an array of empty strings may have no values buffer.
    const bool eq = la == ob[i + 1] - sb && (la == 0 || std::memcmp(va + sa, vb + sb, static_cast<size_t>(la)) == 0);
    // With kEq false this inverts the row's answer, so one body serves both equality and
    // inequality.
    return eq == kEq;
  });
}

// View records: bytes 0-7 are the length and the first four value bytes, bytes 8-15 the rest of an inline value
// (zero padded) or the buffer index and offset of a long one.
inline uint64_t view_head(const View& v) {
  // Copying the bytes out avoids reading a View through a pointer of another type. One 64-bit
  // comparison of the result covers the length and the prefix together.
  uint64_t w;
  std::memcpy(&w, &v, 8);
  return w;
}
// For a long value these bytes say where it is stored, not what it contains, so two tails may be
// compared only when the values are inline.
inline uint64_t view_tail(const View& v) {
  uint64_t w;
  std::memcpy(&w, reinterpret_cast<const uint8_t*>(&v) + 8, 8);
  return w;
}

// Equal heads mean equal lengths, so testing a.length settles the layout of both views. An inline
// pair is decided by the tails because the padding is zero: "abc" has length 3, prefix "abc" plus
// one zero byte, and a zero tail. Long values can be equal yet lie at different places, so their
// bytes are compared.
inline bool view_eq(const View& a, const arrow::Buffer<uint8_t>* ba, const View& b,
                    const arrow::Buffer<uint8_t>* bb) {
  if (view_head(a) != view_head(b)) return false;
  if (a.length <= arrow::kMaxInlineSize) return view_tail(a) == view_tail(b);
  return std::memcmp(arrow::view_value_ptr(a, ba), arrow::view_value_ptr(b, bb), a.length) == 0;
}

// The first four bytes (zero padded) as a big-endian number order like the bytes themselves.
inline uint32_t prefix_key(uint32_t prefix_field) {
  // On a little-endian machine the first byte lands in the lowest position and would count least.
  // The bytes of "ab", 61 62 00 00, load as 0x00006261 and swap to 0x61620000, which is below the
  // 0x62000000 of "b", as byte order demands.
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(prefix_field);
  return prefix_field;
}

// Three-way byte order of x (a view's bytes) against y, a proper prefix first.
inline int bytes_cmp(const uint8_t* x, uint32_t nx, const uint8_t* y, size_t ny) {
  // Only the shared length is compared, then the lengths break the tie: "ab" against "abc"
  // compares 2 equal bytes and gives -1. Callers may use the sign of the result but not its size,
  // since memcmp's value is passed through.
  const size_t common = std::min<size_t>(nx, ny);
  const int c = common == 0 ? 0 : std::memcmp(x, y, common);
  if (c != 0) return c;
  return nx < ny ? -1 : (nx == ny ? 0 : 1);
}

// Differing prefix keys settle the order without touching the data buffers. Equal keys do not
// prove equality, not even for short values: "a" and "a" followed by a zero byte both give
// 0x61000000, and bytes_cmp then tells them apart by length.
inline int view_cmp(const View& a, const arrow::Buffer<uint8_t>* ba, const View& b,
                    const arrow::Buffer<uint8_t>* bb) {
  const uint32_t pa = prefix_key(a.prefix);
  const uint32_t pb = prefix_key(b.prefix);
  if (pa != pb) return pa < pb ? -1 : 1;
  return bytes_cmp(arrow::view_value_ptr(a, ba), a.length, arrow::view_value_ptr(b, bb), b.length);
}

// Runs test on each pair of views, giving it the buffer tables of both sides because a long view
// holds just an index and offset into its own array's buffers.
template <class K, class Test>
Bitmap view_pairs(const BinaryViewArrayGeneric<K>& a, const BinaryViewArrayGeneric<K>& b, Test test) {
  detail::check_same_len(a.len(), b.len());
  const View* va = a.views().data();
  const View* vb = b.views().data();
  const arrow::Buffer<uint8_t>* ba = a.data_buffers()->data();
  const arrow::Buffer<uint8_t>* bb = b.data_buffers()->data();
  return arrow::bitmap_from_trusted_len_iter(a.len(), [=](uint64_t i) { return test(va[i], ba, vb[i], bb); });
}

// One value prepared once: its own inline View when short, else the 8-byte head of its View.
struct ViewValue {
  // A long value lies in none of the array's buffers, so its View gets buffer index 0 and offset 0
  // as fillers. Its head and key are usable, but its tail must not be compared with that of a row.
  explicit ViewValue(ByteSpan v) : bytes(v) {
    if (v.size() <= arrow::kMaxInlineSize) {
      pattern = View::make_inline(v.data(), static_cast<uint32_t>(v.size()));
    } else {
      pattern = View::make_long(v.data(), static_cast<uint32_t>(v.size()), 0, 0);
    }
    head = view_head(pattern);
    tail = view_tail(pattern);
    key = prefix_key(pattern.prefix);
  }
  bool is_short() const { return bytes.size() <= arrow::kMaxInlineSize; }

  // A span that does not own its bytes: the caller's value has to stay alive while rows are
  // compared.
  ByteSpan bytes;
  View pattern;
  uint64_t head = 0;
  uint64_t tail = 0;
  // The prefix in the numeric form used for ordering, computed once instead of for each row.
  uint32_t key = 0;
};

// The one-sided counterpart of view_pairs: the value to compare with is captured inside test, so
// no length check is needed.
template <class K, class Test>
Bitmap view_against(const BinaryViewArrayGeneric<K>& a, Test test) {
  const View* va = a.views().data();
  const arrow::Buffer<uint8_t>* ba = a.data_buffers()->data();
  return arrow::bitmap_from_trusted_len_iter(a.len(), [=](uint64_t i) { return test(va[i], ba); });
}

// Picks the comparison once, before the loop, by the length of the value. A short value needs two
// integer comparisons per row and no buffer access; a long row cannot match it, because the head
// includes the length.
template <class K, bool kEq>
Bitmap view_eq_value(const BinaryViewArrayGeneric<K>& a, ByteSpan v) {
  const ViewValue p(v);
  if (p.is_short()) {
    const uint64_t head = p.head;
    const uint64_t tail = p.tail;
    return view_against(a, [head, tail](const View& x, const arrow::Buffer<uint8_t>*) {
      return (view_head(x) == head && view_tail(x) == tail) == kEq;
    });
  }
  const uint64_t head = p.head;
  const uint8_t* bytes = v.data();
  return view_against(a, [head, bytes](const View& x, const arrow::Buffer<uint8_t>* bufs) {
    // The head test must stay first: it ensures that x.length is the length recorded for the
    // value, so memcmp reads the same extent on both sides. For a 20-byte value, only rows of
    // length 20 with the same first four bytes get this far.
    const bool eq = view_head(x) == head && std::memcmp(arrow::view_value_ptr(x, bufs), bytes, x.length) == 0;
    return eq == kEq;
  });
}

// Sign of (row - value) through `keep`, which maps the three-way result to the answer.
template <class K, class Keep>
Bitmap view_order_value(const BinaryViewArrayGeneric<K>& a, ByteSpan v, Keep keep) {
  const ViewValue p(v);
  // Plain copies of the key, pointer and length are captured, so the closure does not carry the
  // whole ViewValue.
  const uint32_t key = p.key;
  const uint8_t* bytes = v.data();
  const size_t n = v.size();
  return view_against(a, [=](const View& x, const arrow::Buffer<uint8_t>* bufs) {
    const uint32_t kx = prefix_key(x.prefix);
    // For the value "abcd", the row "abce" has the larger key and gives 1 at once. The row
    // "abcdef" has the same key, goes on to bytes_cmp and gives a positive result there because it
    // is longer.
    const int c = kx != key ? (kx < key ? -1 : 1) : bytes_cmp(arrow::view_value_ptr(x, bufs), x.length, bytes, n);
    return keep(c);
  });
}

}  // namespace

// Offset arrays.
template <arrow::OffsetType O, class K>
Bitmap total_eq(const BinaryArrayGeneric<O, K>& a, const BinaryArrayGeneric<O, K>& b) {
  return offset_values_eq<O, K, true>(a, b);
}
template <arrow::OffsetType O, class K>
Bitmap total_ne(const BinaryArrayGeneric<O, K>& a, const BinaryArrayGeneric<O, K>& b) {
  return offset_values_eq<O, K, false>(a, b);
}
template <arrow::OffsetType O, class K>
Bitmap total_eq_missing(const BinaryArrayGeneric<O, K>& a, const BinaryArrayGeneric<O, K>& b) {
  // The plain bitmap also holds answers for whatever bytes lie under null rows, so the validity of
  // both sides is needed to settle those rows.
  return derive_eq_missing(total_eq(a, b), a.optional_validity(), b.optional_validity());
}
template <arrow::OffsetType O, class K>
Bitmap total_ne_missing(const BinaryArrayGeneric<O, K>& a, const BinaryArrayGeneric<O, K>& b) {
  return derive_ne_missing(total_ne(a, b), a.optional_validity(), b.optional_validity());
}

template <arrow::OffsetType O>
arrow::BinaryArray<O> utf8_to_binary(const arrow::Utf8Array<O>& array) {
  // The offsets come from an existing array of the same width and binary values carry no encoding
  // rule, so there is nothing to check again.
  return arrow::BinaryArray<O>::new_unchecked(arrow::BinaryArray<O>::default_dtype(), array.offsets(),
                                             array.values(), array.optional_validity());
}

// The definitions above are visible in this source alone, so callers depend on these
// instantiations. A new offset width or kind needs a line here and a matching extern line in the
// header.
#define VEXIL_INSTANTIATE_OFFSET_COMPARISONS(O, K)                                                         \
  template Bitmap total_eq(const BinaryArrayGeneric<O, K>&, const BinaryArrayGeneric<O, K>&);              \
  template Bitmap total_ne(const BinaryArrayGeneric<O, K>&, const BinaryArrayGeneric<O, K>&);              \
  template Bitmap total_eq_missing(const BinaryArrayGeneric<O, K>&, const BinaryArrayGeneric<O, K>&);      \
  template Bitmap total_ne_missing(const BinaryArrayGeneric<O, K>&, const BinaryArrayGeneric<O, K>&);
VEXIL_INSTANTIATE_OFFSET_COMPARISONS(int32_t, arrow::BytesKind)
VEXIL_INSTANTIATE_OFFSET_COMPARISONS(int64_t, arrow::BytesKind)
VEXIL_INSTANTIATE_OFFSET_COMPARISONS(int32_t, arrow::TextKind)
VEXIL_INSTANTIATE_OFFSET_COMPARISONS(int64_t, arrow::TextKind)
#undef VEXIL_INSTANTIATE_OFFSET_COMPARISONS
template arrow::BinaryArray<int32_t> utf8_to_binary(const arrow::Utf8Array<int32_t>&);
template arrow::BinaryArray<int64_t> utf8_to_binary(const arrow::Utf8Array<int64_t>&);

// View arrays.
template <class K>
Bitmap total_eq(const BinaryViewArrayGeneric<K>& a, const BinaryViewArrayGeneric<K>& b) {
  return view_pairs(a, b, [](const View& x, auto bx, const View& y, auto by) { return view_eq(x, bx, y, by); });
}
template <class K>
Bitmap total_ne(const BinaryViewArrayGeneric<K>& a, const BinaryViewArrayGeneric<K>& b) {
  // Negates each row's result inside the closure, so no second pass over a finished bitmap is
  // needed.
  return view_pairs(a, b, [](const View& x, auto bx, const View& y, auto by) { return !view_eq(x, bx, y, by); });
}
template <class K>
Bitmap total_lt(const BinaryViewArrayGeneric<K>& a, const BinaryViewArrayGeneric<K>& b) {
  return view_pairs(a, b, [](const View& x, auto bx, const View& y, auto by) { return view_cmp(x, bx, y, by) < 0; });
}
template <class K>
Bitmap total_le(const BinaryViewArrayGeneric<K>& a, const BinaryViewArrayGeneric<K>& b) {
  return view_pairs(a, b,
                    [](const View& x, auto bx, const View& y, auto by) { return view_cmp(x, bx, y, by) <= 0; });
}
template <class K>
Bitmap total_gt(const BinaryViewArrayGeneric<K>& a, const BinaryViewArrayGeneric<K>& b) {
  // a > b is the same as b < a, so swapping the operands reuses the kernel; the length requirement
  // is the same either way round.
  return total_lt(b, a);
}
template <class K>
Bitmap total_ge(const BinaryViewArrayGeneric<K>& a, const BinaryViewArrayGeneric<K>& b) {
  // Swapped in the same way: a >= b holds exactly when b <= a.
  return total_le(b, a);
}
template <class K>
Bitmap total_eq_missing(const BinaryViewArrayGeneric<K>& a, const BinaryViewArrayGeneric<K>& b) {
  return derive_eq_missing(total_eq(a, b), a.optional_validity(), b.optional_validity());
}
template <class K>
Bitmap total_ne_missing(const BinaryViewArrayGeneric<K>& a, const BinaryViewArrayGeneric<K>& b) {
  return derive_ne_missing(total_ne(a, b), a.optional_validity(), b.optional_validity());
}

template <class K>
Bitmap total_eq_scalar(const BinaryViewArrayGeneric<K>& a, ByteSpan v) {
  return view_eq_value<K, true>(a, v);
}
template <class K>
Bitmap total_ne_scalar(const BinaryViewArrayGeneric<K>& a, ByteSpan v) {
  return view_eq_value<K, false>(a, v);
}
template <class K>
Bitmap total_lt_scalar(const BinaryViewArrayGeneric<K>& a, ByteSpan v) {
  // The closure receives the sign of row against value, so c < 0 means that the row sorts before
  // v. The other three order kernels differ in this test alone.
  return view_order_value(a, v, [](int c) { return c < 0; });
}
template <class K>
Bitmap total_le_scalar(const BinaryViewArrayGeneric<K>& a, ByteSpan v) {
  return view_order_value(a, v, [](int c) { return c <= 0; });
}
template <class K>
Bitmap total_gt_scalar(const BinaryViewArrayGeneric<K>& a, ByteSpan v) {
  return view_order_value(a, v, [](int c) { return c > 0; });
}
template <class K>
Bitmap total_ge_scalar(const BinaryViewArrayGeneric<K>& a, ByteSpan v) {
  return view_order_value(a, v, [](int c) { return c >= 0; });
}
template <class K>
Bitmap total_eq_missing_scalar(const BinaryViewArrayGeneric<K>& a, ByteSpan v) {
  // The value is present by contract, so only the array contributes validity.
  return derive_eq_missing_scalar(total_eq_scalar(a, v), a.optional_validity());
}
template <class K>
Bitmap total_ne_missing_scalar(const BinaryViewArrayGeneric<K>& a, ByteSpan v) {
  return derive_ne_missing_scalar(total_ne_scalar(a, v), a.optional_validity());
}

#define VEXIL_INSTANTIATE_VIEW_COMPARISONS(K)                                                             \
  template Bitmap total_eq(const BinaryViewArrayGeneric<K>&, const BinaryViewArrayGeneric<K>&);           \
  template Bitmap total_ne(const BinaryViewArrayGeneric<K>&, const BinaryViewArrayGeneric<K>&);           \
  template Bitmap total_lt(const BinaryViewArrayGeneric<K>&, const BinaryViewArrayGeneric<K>&);           \
  template Bitmap total_le(const BinaryViewArrayGeneric<K>&, const BinaryViewArrayGeneric<K>&);           \
  template Bitmap total_gt(const BinaryViewArrayGeneric<K>&, const BinaryViewArrayGeneric<K>&);           \
  template Bitmap total_ge(const BinaryViewArrayGeneric<K>&, const BinaryViewArrayGeneric<K>&);           \
  template Bitmap total_eq_missing(const BinaryViewArrayGeneric<K>&, const BinaryViewArrayGeneric<K>&);   \
  template Bitmap total_ne_missing(const BinaryViewArrayGeneric<K>&, const BinaryViewArrayGeneric<K>&);   \
  template Bitmap total_eq_scalar(const BinaryViewArrayGeneric<K>&, ByteSpan);                            \
  template Bitmap total_ne_scalar(const BinaryViewArrayGeneric<K>&, ByteSpan);                            \
  template Bitmap total_lt_scalar(const BinaryViewArrayGeneric<K>&, ByteSpan);                            \
  template Bitmap total_le_scalar(const BinaryViewArrayGeneric<K>&, ByteSpan);                            \
  template Bitmap total_gt_scalar(const BinaryViewArrayGeneric<K>&, ByteSpan);                            \
  template Bitmap total_ge_scalar(const BinaryViewArrayGeneric<K>&, ByteSpan);                            \
  template Bitmap total_eq_missing_scalar(const BinaryViewArrayGeneric<K>&, ByteSpan);                    \
  template Bitmap total_ne_missing_scalar(const BinaryViewArrayGeneric<K>&, ByteSpan);
VEXIL_INSTANTIATE_VIEW_COMPARISONS(arrow::BytesKind)
VEXIL_INSTANTIATE_VIEW_COMPARISONS(arrow::TextKind)
#undef VEXIL_INSTANTIATE_VIEW_COMPARISONS

// Fixed-size binary arrays.
namespace {
template <bool kEq>
Bitmap fixed_size_values_eq(const arrow::FixedSizeBinaryArray& a, const arrow::FixedSizeBinaryArray& b) {
  // Checked ahead of the widths, so arrays of unequal length are rejected even when their widths
  // differ too.
  detail::check_same_len(a.len(), b.len());
  // Values of different widths cannot be equal, so the answer is the same for every row and no
  // value is read. Going on would also step through b with the width of a.
  if (a.size() != b.size()) return kEq ? arrow::bitmap_new_zeroed(a.len()) : all_set(a.len());
  const uint8_t* va = a.values().data();
  const uint8_t* vb = b.values().data();
  const size_t w = a.size();
  // Rows are packed without offsets, so row i starts at i * w: with width 4, row 3 covers bytes 12
  // to 15.
  return arrow::bitmap_from_trusted_len_iter(
      a.len(), [=](uint64_t i) { return (std::memcmp(va + i * w, vb + i * w, w) == 0) == kEq; });
}
}  // namespace

Bitmap total_eq(const arrow::FixedSizeBinaryArray& a, const arrow::FixedSizeBinaryArray& b) {
  return fixed_size_values_eq<true>(a, b);
}
Bitmap total_ne(const arrow::FixedSizeBinaryArray& a, const arrow::FixedSizeBinaryArray& b) {
  return fixed_size_values_eq<false>(a, b);
}
Bitmap total_eq_missing(const arrow::FixedSizeBinaryArray& a, const arrow::FixedSizeBinaryArray& b) {
  return derive_eq_missing(total_eq(a, b), a.optional_validity(), b.optional_validity());
}
Bitmap total_ne_missing(const arrow::FixedSizeBinaryArray& a, const arrow::FixedSizeBinaryArray& b) {
  return derive_ne_missing(total_ne(a, b), a.optional_validity(), b.optional_validity());
}

// Null arrays hold no values, so every pair of rows is equal, with or without nulls taken into account.
Bitmap total_eq(const arrow::NullArray& a, const arrow::NullArray& b) {
  detail::check_same_len(a.len(), b.len());
  return all_set(a.len());
}
Bitmap total_ne(const arrow::NullArray& a, const arrow::NullArray& b) {
  detail::check_same_len(a.len(), b.len());
  // The complement of total_eq: no pair differs, so no bit is set.
  return arrow::bitmap_new_zeroed(a.len());
}
Bitmap total_eq_missing(const arrow::NullArray& a, const arrow::NullArray& b) {
  // Calls the combining step directly with both validity bitmaps dereferenced, which relies on a
  // null array supplying one. All rows being null on both sides, the result is equal throughout.
  return arrow::bitmap_eq_missing_combine(total_eq(a, b), *a.validity(), *b.validity());
}
// Takes the same route from the all-zero bitmap of total_ne, and no row comes out as different.
Bitmap total_ne_missing(const arrow::NullArray& a, const arrow::NullArray& b) {
  return arrow::bitmap_ne_missing_combine(total_ne(a, b), *a.validity(), *b.validity());
}

}  // namespace vexil::compute
