/// Seeded checks of the whole codec against a naive reference: byte order is the key-tuple order, unordered
/// rows are equal exactly when the tuples are, rows are as long as the widths say, and decoding gives the keys back.
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "vexil-arrow/array/null/null.h"
#include "vexil-row/decode.h"
#include "vexil-row/fixed/numeric.h"
#include "vexil-row/tests/row_test_util.h"
#include "vexil-row/variable/binary.h"
#include "vexil-row/variable/no_order.h"

namespace vexil::row::test {
namespace {

using Rng = std::mt19937_64;

// One key column with its reference order, widths and round-trip check.
struct KeyColumn {
  // Appears only in traces and failure messages, so it need not be unique.
  std::string name;
  // The type asked of the decoder. The decoded array may have another layout: the offset-based
  // string kinds come back as view arrays.
  arrow::ArrowDataType kind;
  // The encoder is handed a raw pointer taken from this, so the column must outlive the encode
  // call.
  std::shared_ptr<const arrow::Array> array;
  // Answers from the generated values and not from the Arrow array, which keeps the reference
  // independent of the code under test.
  std::function<bool(size_t)> valid;
  std::function<int(size_t, size_t)> cmp;                  // value order of two valid rows
  std::function<uint64_t(size_t, RowEncodeFlags)> width;   // width of a row (null rows included)
  std::function<bool(const arrow::Array&, size_t)> same;   // decoded row equals the input row (valid rows)
};

// Uses operator< alone, so it serves bool, __int128 and size_t alike. The result is exactly -1, 0
// or 1, which callers rely on when they compare results for equality.
template <class T>
int three_way(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Makes floats totally ordered: a NaN ranks above everything else, infinity included, and all NaNs
// tie whatever their sign or payload. -0.0 and 0.0 tie as well, since neither is less than the
// other.
template <class T>
int total_cmp(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    const bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn) return an == bn ? 0 : (an ? 1 : -1);
  }
  return three_way(a, b);
}

// Lexicographic order on unsigned bytes, with a proper prefix first. For "ab" and "abc", n is 2,
// the common bytes tie, and the sizes 2 and 3 give -1.
int bytes_cmp(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  // An empty span may hold a null pointer, which memcmp must not be given, so a zero length counts
  // as a tie without the call.
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  return three_way(a.size(), b.size());
}

// True with probability p. Every call advances the generator, so adding or reordering calls
// changes all later data of the same seed.
bool coin(Rng& rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

// A column draws from this small pool, at most 15 values, so equal values turn up often. Ties are
// what make later keys and the equality checks matter.
template <class T>
std::vector<T> number_pool(Rng& rng) {
  std::vector<T> pool;
  if constexpr (std::is_floating_point_v<T>) {
    const T inf = std::numeric_limits<T>::infinity();
    const T nan = std::numeric_limits<T>::quiet_NaN();
    // The values that need care: both zeros, both infinities, NaN with either sign, the smallest
    // subnormal and the finite extremes.
    pool = {-inf, T(-1.5), T(-0.0), T(0.0), T(1.5), inf, nan, -nan, std::numeric_limits<T>::denorm_min(),
            std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max()};
    using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
    // Setting low mantissa bits keeps the exponent all ones, so the value remains a NaN but has a
    // different bit pattern from the one above.
    pool.push_back(std::bit_cast<T>(std::bit_cast<U>(nan) | U{5}));  // a NaN with a payload
  } else {
    pool = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1)};
    if constexpr (std::is_signed_v<T>) pool.push_back(T(-1));
  }
  // For floats this converts a 64-bit integer to a non-negative number and does not reinterpret
  // bits. Narrow integers keep the low bits. An __int128 gets a value below 2^64, so non-zero high
  // halves come from min, max and -1 only.
  for (int i = 0; i < 3; ++i) pool.push_back(static_cast<T>(rng()));
  return pool;
}

// Builds the array and its reference functions from one vector of optionals. A nullopt entry is a
// null row, drawn about 15 times in 100.
template <class T>
KeyColumn number_column(std::string name, Rng& rng, size_t n) {
  const auto pool = number_pool<T>(rng);
  std::vector<std::optional<T>> v(n);
  for (auto& x : v) {
    if (!coin(rng, 0.15)) x = pool[rng() % pool.size()];
  }
  auto array = std::make_shared<arrow::PrimitiveArray<T>>(arrow::PrimitiveArray<T>::from_options(v));
  KeyColumn c;
  c.name = std::move(name);
  c.kind = arrow::default_arrow_dtype<T>();
  c.array = array->boxed_clone();
  // The lambdas capture the values by copy, because v is gone once this function returns while the
  // column lives on.
  c.valid = [v](size_t i) { return v[i].has_value(); };
  // Dereferences both optionals, so callers must have ruled out nulls first.
  c.cmp = [v](size_t a, size_t b) { return total_cmp(*v[a], *v[b]); };
  // A null row is as wide as a valid one: the value bytes are still there. The flags have no
  // influence on the width.
  c.width = [](size_t, RowEncodeFlags) { return kFixedWidth<T>; };
  c.same = [v](const arrow::Array& d, size_t i) {
    const T got = arrow::array_cast<arrow::PrimitiveArray<T>>(d).value(i);
    if constexpr (std::is_floating_point_v<T>) {
      // Decoded floats are canonical: +0.0 for -0.0 and the one quiet NaN.
      const T want = std::isnan(*v[i]) ? std::numeric_limits<T>::quiet_NaN() : *v[i] + T(0);
      // Compares bits, because == would reject a correct NaN and would accept -0.0 where +0.0 is
      // required.
      return std::memcmp(&got, &want, sizeof(T)) == 0;
    } else {
      return got == *v[i];
    }
  };
  return c;
}

// Same scheme as the number columns, but the row takes a single byte: validity and value share it.
KeyColumn bool_column(Rng& rng, size_t n) {
  std::vector<std::optional<bool>> v(n);
  for (auto& x : v) {
    if (!coin(rng, 0.2)) x = coin(rng, 0.5);
  }
  KeyColumn c;
  c.name = "bool";
  c.kind = arrow::ArrowDataType::boolean();
  c.array = arrow::BooleanArray::from_options(v).boxed_clone();
  c.valid = [v](size_t i) { return v[i].has_value(); };
  // Puts false before true.
  c.cmp = [v](size_t a, size_t b) { return three_way(*v[a], *v[b]); };
  c.width = [](size_t, RowEncodeFlags) { return uint64_t{1}; };
  c.same = [v](const arrow::Array& d, size_t i) { return arrow::array_cast<arrow::BooleanArray>(d).value(i) == *v[i]; };
  return c;
}

// Byte strings with many ties, 0x00 and 0xFF bytes, lengths around the 32-byte block; texts with multi-byte
// characters.
std::vector<std::string> string_pool(Rng& rng, bool text) {
  // Each of the first four strings is a prefix of the next, so a shorter string must sort first,
  // and the empty string must stay distinct from a null.
  std::vector<std::string> pool = {"", "a", "ab", "abc", "b"};
  if (text) {
    // All text entries are valid UTF-8. The multi-byte ones start with bytes above 0x7F and must
    // sort after "z", which fails if bytes are compared as signed.
    for (const char* s : {"\xc3\xa9", "a\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac", "z", "\xf0\x9f\x98\x80"}) pool.push_back(s);
  } else {
    pool.push_back(std::string(1, '\0'));
    // The explicit length keeps the trailing zero byte. "a" and "a\0" look the same once padded
    // with zeros to a block, so the encoding must tell them apart by the stored length.
    pool.push_back(std::string("a\0", 2));
    // The same byte value stands for a null in the unordered form, and marks a continued block in
    // the ordered one.
    pool.push_back(std::string(1, '\xff'));
    pool.push_back(std::string("\xff\x00\xff", 3));
  }
  // One below, at and one above one block and two blocks. Each length adds three strings that
  // share long prefixes: all 'k', one with a new last byte, and one that also changes the middle
  // byte.
  for (size_t len : {31, 32, 33, 63, 64, 65}) {
    std::string s(len, 'k');
    pool.push_back(s);
    s[len - 1] = text ? 'l' : '\xff';
    pool.push_back(s);
    s[len / 2] = text ? 'a' : '\0';
    pool.push_back(s);
  }
  std::string r;
  // Forty bytes make one full block and a second one holding 8 bytes.
  for (int i = 0; i < 40; ++i) r.push_back(text ? char('a' + rng() % 3) : char(rng() % 256));
  pool.push_back(r);
  return pool;
}

// A selects the layout of the input array and K its value kind. The values, the reference order
// and the round-trip check are the same for every layout.
template <class A, class K>
KeyColumn bytes_column(std::string name, Rng& rng, size_t n, arrow::ArrowDataType kind, bool text) {
  const auto pool = string_pool(rng, text);
  std::vector<std::optional<std::string>> v(n);
  for (auto& x : v) {
    if (!coin(rng, 0.15)) x = pool[rng() % pool.size()];
  }
  KeyColumn c;
  c.name = std::move(name);
  c.kind = std::move(kind);
  if constexpr (std::is_same_v<A, arrow::BinaryViewArrayGeneric<K>>) {
    c.array = views<K>(v).boxed_clone();
  } else if constexpr (std::is_same_v<A, arrow::BinaryArrayGeneric<int32_t, K>>) {
    c.array = offset_values<int32_t, K>(v).boxed_clone();
  } else {
    // Catches every A that is neither a view nor a 32-bit-offset array, so a new array class
    // passed here would be built with 64-bit offsets.
    c.array = offset_values<int64_t, K>(v).boxed_clone();
  }
  c.valid = [v](size_t i) { return v[i].has_value(); };
  c.cmp = [v](size_t a, size_t b) { return bytes_cmp(as_bytes(*v[a]), as_bytes(*v[b])); };
  // A null takes one byte in every form. Ordered text costs one byte more than its length, so
  // "abc" takes 4. Ordered binary grows by whole blocks: 33 bytes take 1 + 33 + 33 = 67.
  c.width = [v, text](size_t i, RowEncodeFlags f) -> uint64_t {
    if (!v[i]) return 1;
    const size_t len = v[i]->size();
    // Tested before the text flag, because the unordered form is the same for text and binary.
    if (f.unordered()) return unordered_width(len);
    return text ? len + 1 : ordered_binary_width(len);
  };
  c.same = [v](const arrow::Array& d, size_t i) {
    // Every variable-length kind decodes into a view array.
    const auto& b = arrow::array_cast<arrow::BinaryViewArrayGeneric<K>>(d);
    // In Arrow's layout a short value lies inside the view itself, so the pointer is taken from
    // the element in the array and not from a local copy of it.
    return bytes_cmp(as_bytes(std::string_view(reinterpret_cast<const char*>(arrow::view_value_ptr(b.views()[i], b.buffers_span().data())),
                                               b.views()[i].length)),
                     as_bytes(*v[i])) == 0;
  };
  return c;
}

// A key that is null in every row and takes no bytes. cmp and same are there to fill the struct:
// both are called for valid rows only, and this column has none.
KeyColumn null_column(size_t n) {
  KeyColumn c;
  c.name = "null";
  c.kind = arrow::ArrowDataType::null();
  c.array = arrow::NullArray::of_len(n).boxed_clone();
  c.valid = [](size_t) { return false; };
  c.cmp = [](size_t, size_t) { return 0; };
  c.width = [](size_t, RowEncodeFlags) { return uint64_t{0}; };
  c.same = [](const arrow::Array&, size_t) { return true; };
  return c;
}

// Must match make_column: cases 0 to 17 plus the default. With a smaller count the Null column
// would no longer be drawn. Some tests below also use type numbers directly (4, 10, 12, 13, 18),
// so renumbering the cases changes what they cover.
constexpr size_t kTypeCount = 19;

// The same type, generator state and n give the same column, which lets a failing seed be
// replayed.
KeyColumn make_column(size_t type, Rng& rng, size_t n) {
  switch (type) {
    case 0: return bool_column(rng, n);
    case 1: return number_column<int8_t>("i8", rng, n);
    case 2: return number_column<int16_t>("i16", rng, n);
    case 3: return number_column<int32_t>("i32", rng, n);
    case 4: return number_column<int64_t>("i64", rng, n);
    case 5: return number_column<__int128>("i128", rng, n);
    case 6: return number_column<uint8_t>("u8", rng, n);
    case 7: return number_column<uint16_t>("u16", rng, n);
    case 8: return number_column<uint32_t>("u32", rng, n);
    case 9: return number_column<uint64_t>("u64", rng, n);
    case 10: return number_column<float>("f32", rng, n);
    case 11: return number_column<double>("f64", rng, n);
    case 12: return bytes_column<arrow::Utf8ViewArray, arrow::TextKind>("utf8view", rng, n, arrow::ArrowDataType::utf8_view(), true);
    case 13: return bytes_column<arrow::BinaryViewArray, arrow::BytesKind>("binview", rng, n, arrow::ArrowDataType::binary_view(), false);
    case 14: return bytes_column<arrow::BinaryArray<int64_t>, arrow::BytesKind>("largebinary", rng, n, arrow::ArrowDataType::large_binary(), false);
    case 15: return bytes_column<arrow::Utf8Array<int64_t>, arrow::TextKind>("largeutf8", rng, n, arrow::ArrowDataType::large_utf8(), true);
    case 16: return bytes_column<arrow::BinaryArray<int32_t>, arrow::BytesKind>("binary", rng, n, arrow::ArrowDataType::binary(), false);
    case 17: return bytes_column<arrow::Utf8Array<int32_t>, arrow::TextKind>("utf8", rng, n, arrow::ArrowDataType::utf8(), true);
    default: return null_column(n);
  }
}

// The reference order of two rows over the keys (each key's direction and null placement).
int reference_cmp(const std::vector<KeyColumn>& keys, const std::vector<RowEncodeFlags>& flags, size_t a, size_t b) {
  for (size_t k = 0; k < keys.size(); ++k) {
    const bool va = keys[k].valid(a), vb = keys[k].valid(b);
    // Two nulls tie, and the next key decides.
    if (!va && !vb) continue;
    // Direction plays no part here. With nulls last and a null, the test is true == true and gives
    // 1, so a goes after b. With nulls first it is true == false and gives -1.
    if (va != vb) return (!va) == flags[k].nulls_last() ? 1 : -1;
    const int c = keys[k].cmp(a, b);
    // Negation reverses the order exactly, because cmp returns only -1, 0 or 1.
    if (c != 0) return flags[k].descending() ? -c : c;
  }
  return 0;
}

struct Encoded {
  // Holds the bytes that the cursors point into, so it must not be changed while they are in use.
  EncodedRows rows;
  std::vector<arrow::ArrayRef> decoded;
  // Kept after decoding, when each should stand at the end of its row.
  std::vector<RowCursor> cursors;
};

// Runs a full round trip for n rows and hands back every stage, so that callers can check bytes,
// lengths and arrays separately.
Encoded encode_and_decode(const std::vector<KeyColumn>& keys, const std::vector<RowEncodeFlags>& flags, size_t n) {
  std::vector<const arrow::Array*> cols;
  std::vector<arrow::ArrowDataType> kinds;
  for (const auto& k : keys) {
    cols.push_back(k.array.get());
    kinds.push_back(k.kind);
  }
  // No key gets a context here, so decimal, packed and lexical forms do not occur in these checks.
  const std::vector<std::optional<RowEncodeContext>> ctx(keys.size());
  Encoded e;
  auto rows = encode_columns(n, cols, flags, ctx);
  EXPECT_TRUE(rows.has_value());
  e.rows = std::move(*rows);
  // Cursors are made after the rows have moved into e, so that they point at the storage that is
  // kept.
  for (size_t i = 0; i < n; ++i) e.cursors.push_back({e.rows.row(i).data(), e.rows.row(i).size()});
  // Advances the cursors in place; the check for unread bytes depends on this.
  e.decoded = decode_rows(e.cursors, flags, ctx, kinds);
  return e;
}

// Uses ASSERT, which returns from this function only. Callers that go on to further cases must
// look at HasFatalFailure themselves.
void check_lengths_and_round_trip(const std::vector<KeyColumn>& keys, const std::vector<RowEncodeFlags>& flags,
                                  const Encoded& e, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    uint64_t want = 0;
    // Widths simply add up, as keys are stored without separators: an i32, a Null and the ordered
    // text "abc" give 5 + 0 + 4 = 9.
    for (size_t k = 0; k < keys.size(); ++k) want += keys[k].width(i, flags[k]);
    ASSERT_EQ(e.rows.row(i).size(), want) << "row " << i;
    // A correct length does not show that the decoder read all of it, so the cursor is checked as
    // well.
    EXPECT_EQ(e.cursors[i].left, 0u) << "row " << i << " not consumed";
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    const arrow::Array& d = *e.decoded[k];
    ASSERT_EQ(d.len(), n);
    for (size_t i = 0; i < n; ++i) {
      // Has to come before the value check, which dereferences the optional and so needs a valid
      // row.
      ASSERT_EQ(!d.is_null(i), keys[k].valid(i)) << keys[k].name << " row " << i;
      if (keys[k].valid(i)) {
        ASSERT_TRUE(keys[k].same(d, i)) << keys[k].name << " row " << i;
      }
    }
    bool any_null = false;
    for (size_t i = 0; i < n; ++i) any_null |= !keys[k].valid(i);
    // Arrow's null layout has no validity bitmap although every row is null, so the rule below
    // cannot hold for it.
    if (keys[k].kind.tag() != arrow::ArrowTypeTag::Null) {
      // A column without nulls must come back with no bitmap at all, not with one whose bits are
      // all set.
      EXPECT_EQ(d.validity() != nullptr, any_null) << keys[k].name;
    }
  }
}

// Each comparison counts as 0 or 1: for c = 7 this is 1 - 0 = 1, for c = -7 it is 0 - 1 = -1.
int sign_of(int c) { return (c > 0) - (c < 0); }

int bytes_order(std::span<const uint8_t> a, std::span<const uint8_t> b) { return sign_of(bytes_cmp(a, b)); }

// Only for ordered flags, since unordered bytes carry no order. It compares all n * n pairs, in
// both directions and each row with itself, so an asymmetric result or a row unequal to itself
// shows up.
void check_ordered(const std::vector<KeyColumn>& keys, const std::vector<RowEncodeFlags>& flags, size_t n) {
  const Encoded e = encode_and_decode(keys, flags, n);
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = 0; b < n; ++b) {
      ASSERT_EQ(bytes_order(e.rows.row(a), e.rows.row(b)), reference_cmp(keys, flags, a, b)) << "rows " << a << ", " << b;
    }
  }
  check_lengths_and_round_trip(keys, flags, e, n);
}

// Gives for example "i32/3 utf8/0 ", where the number is the raw flag byte of that key.
std::string describe(const std::vector<KeyColumn>& keys, const std::vector<RowEncodeFlags>& flags) {
  std::string s;
  for (size_t k = 0; k < keys.size(); ++k) s += keys[k].name + "/" + std::to_string(flags[k].bits()) + " ";
  return s;
}

TEST(RowCodecTest, EveryKindAloneUnderEveryFlagCombination) {
  for (uint64_t seed = 0; seed < 3; ++seed) {
    for (size_t type = 0; type < kTypeCount; ++type) {
      // The values 0 to 3 run through both settings of the two low flag bits.
      for (uint8_t f = 0; f < 4; ++f) {
        // Seeded again for each flag value, so all four see the same column. Seed 2 with type 13
        // gives 2013, and no two pairs share a seed while there are fewer than 1000 types.
        Rng rng(seed * 1000 + type);
        const size_t n = 48;
        std::vector<KeyColumn> keys{make_column(type, rng, n)};
        const std::vector<RowEncodeFlags> flags{RowEncodeFlags(f)};
        SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << describe(keys, flags));
        check_ordered(keys, flags, n);
        // An ASSERT in a helper ends only the helper, so the test stops here itself at the first
        // failing case.
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(RowCodecTest, SeveralKeysUnderEveryFlagCombination) {
  for (uint64_t seed = 0; seed < 6; ++seed) {
    for (size_t nkeys = 2; nkeys <= 4; ++nkeys) {
      Rng rng(seed * 7919 + nkeys);
      const size_t n = 30;
      std::vector<KeyColumn> keys;
      for (size_t k = 0; k < nkeys; ++k) keys.push_back(make_column(rng() % kTypeCount, rng, n));
      // Two bits per key give 4^nkeys combinations: 16, 64 and 256. The columns are built outside
      // this loop, so all combinations sort the same data.
      for (uint32_t combo = 0; combo < (1u << (2 * nkeys)); ++combo) {
        std::vector<RowEncodeFlags> flags;
        // Key k takes bits 2k and 2k + 1. For two keys and combo 13 (binary 1101), key 0 gets 1
        // and key 1 gets 3.
        for (size_t k = 0; k < nkeys; ++k) flags.push_back(RowEncodeFlags(static_cast<uint8_t>((combo >> (2 * k)) & 3)));
        SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << describe(keys, flags));
        check_ordered(keys, flags, n);
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(RowCodecTest, UnorderedRowsAreEqualExactlyForEqualTuples) {
  for (uint64_t seed = 0; seed < 40; ++seed) {
    Rng rng(seed);
    const size_t n = 40;
    // Cycles through 1 to 4 keys, ten seeds for each count.
    const size_t nkeys = 1 + seed % 4;
    std::vector<KeyColumn> keys;
    for (size_t k = 0; k < nkeys; ++k) keys.push_back(make_column(rng() % kTypeCount, rng, n));
    const std::vector<RowEncodeFlags> flags(nkeys, RowEncodeFlags::unordered_key());
    SCOPED_TRACE(testing::Message() << "seed " << seed << ": " << describe(keys, flags));
    const Encoded e = encode_and_decode(keys, flags, n);
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = 0; b < n; ++b) {
        const bool same_bytes = bytes_cmp(e.rows.row(a), e.rows.row(b)) == 0;
        // Tested in both directions: equal tuples need equal bytes, and different tuples different
        // bytes. The second needs values that mark their own end: ("a", "bc") and ("ab", "c")
        // would otherwise both become "abc".
        ASSERT_EQ(same_bytes, reference_cmp(keys, flags, a, b) == 0) << "rows " << a << ", " << b;
      }
    }
    check_lengths_and_round_trip(keys, flags, e, n);
    if (HasFatalFailure()) return;
  }
}

TEST(RowCodecTest, TruncatedRowsPanicWhereverTheyEnd) {
  Rng rng(11);
  const size_t n = 20;
  // Combines blocks, a fixed-width value and terminated text, so cuts fall inside each form as
  // well as between keys.
  std::vector<KeyColumn> keys{make_column(13, rng, n), make_column(4, rng, n), make_column(12, rng, n)};
  for (RowEncodeFlags f : {kAsc, kDescNullsLast, kUnordered}) {
    const std::vector<RowEncodeFlags> flags(3, f);
    const Encoded e = encode_and_decode(keys, flags, n);
    std::vector<arrow::ArrowDataType> kinds;
    for (const auto& k : keys) kinds.push_back(k.kind);
    const std::vector<std::optional<RowEncodeContext>> ctx(3);
    for (size_t i = 0; i < n; ++i) {
      const auto row = e.rows.row(i);
      // Copy the row so the sanitizer sees a read past its cut end.
      for (size_t cut = 0; cut < row.size(); ++cut) {
        std::vector<uint8_t> bytes(row.begin(), row.begin() + static_cast<ptrdiff_t>(cut));
        // One row per call, so the panic can only come from this cut.
        std::vector<RowCursor> cur{{bytes.data(), bytes.size()}};
        EXPECT_PANIC("malformed encoded row", (void)decode_rows(cur, flags, ctx, kinds));
      }
    }
  }
}

TEST(RowCodecTest, RowsHeldInALargeBinaryDecode) {
  Rng rng(5);
  const size_t n = 25;
  // The Null key comes first and takes no bytes, so the f32 key starts at byte 0 of each row.
  std::vector<KeyColumn> keys{make_column(18, rng, n), make_column(10, rng, n), make_column(12, rng, n)};
  const std::vector<RowEncodeFlags> flags{kAsc, kDesc, kNullsLast};
  std::vector<const arrow::Array*> cols;
  std::vector<arrow::ArrowDataType> kinds;
  for (const auto& k : keys) {
    cols.push_back(k.array.get());
    kinds.push_back(k.kind);
  }
  const std::vector<std::optional<RowEncodeContext>> ctx(3);
  ASSERT_OK_AND_ASSIGN(EncodedRows rows, encode_columns(n, cols, flags, ctx));
  auto binary = rows_into_large_binary(std::move(rows));
  // The caller supplies the cursor storage, and the calls below share it.
  std::vector<RowCursor> scratch;
  const auto decoded = decode_rows_from_binary(binary, flags, ctx, kinds, scratch);
  ASSERT_EQ(decoded.size(), 3u);
  EXPECT_EQ(decoded[0]->len(), n);  // the Null column between the others consumed nothing
  for (size_t i = 0; i < n; ++i) {
    // Text is the last key, so it comes out right only if the f32 before it consumed exactly its
    // own bytes.
    ASSERT_EQ(!decoded[2]->is_null(i), keys[2].valid(i));
    if (keys[2].valid(i)) {
      EXPECT_TRUE(keys[2].same(*decoded[2], i));
    }
  }
  // A zeroed bitmap marks every row null. A null key lives inside the row bytes, so a row that is
  // itself null has no meaning and is refused.
  const auto with_null = std::move(binary).with_validity(arrow::bitmap_new_zeroed(n));
  EXPECT_PANIC("assertion `left == right` failed", (void)decode_rows_from_binary(with_null, flags, ctx, kinds, scratch));
  std::vector<RowCursor> none;
  // Two contexts against three flags and kinds: the length check applies even when there are no
  // rows.
  EXPECT_PANIC("assertion `left == right` failed", (void)decode_rows(none, flags, std::span(ctx).first(2), kinds));
}

TEST(RowCodecTest, ValidityBytesAndItemLengths) {
  const Bytes bytes{0x01, 0x00, 0x01};
  std::vector<RowCursor> cur;
  // Binds by reference because the cursor keeps the address; a copy would be gone after the
  // iteration.
  for (const uint8_t& b : bytes) cur.push_back({&b, 1});
  const auto v = decode_validity(cur, kAsc);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->len(), 3u);
  EXPECT_TRUE(v->get_bit(0));
  EXPECT_FALSE(v->get_bit(1));
  EXPECT_EQ(v->unset_bits(), 1u);
  for (const auto& c : cur) EXPECT_EQ(c.left, 0u);
  // With nulls last a zero byte is a valid row.
  for (size_t i = 0; i < 3; ++i) cur[i] = {&bytes[i], 1};
  // Nulls are marked by 0xFF here and none of the bytes is that, so no bitmap is returned. The
  // cursors had to be reset first, as the previous call used them up.
  EXPECT_FALSE(decode_validity(cur, kNullsLast).has_value());

  const Bytes text{0x63, 0x64, 0x01, 0x99};
  // Counts up to and including the 0x01 terminator; 0x99 would belong to the next key.
  EXPECT_EQ(encoded_item_len(arrow::ArrowDataType::utf8(), text, kAsc, nullptr), 3u);
  // The width follows from the type alone: 5 is returned although only 4 bytes are given.
  EXPECT_EQ(encoded_item_len(arrow::ArrowDataType::int32(), text, kAsc, nullptr), 5u);
  EXPECT_EQ(encoded_item_len(arrow::ArrowDataType::null(), text, kAsc, nullptr), 0u);
  // A 33-byte value: a lead byte, a full block followed by 0xFF for "more follows", then one byte
  // padded with 31 zeros and the count 1.
  const Bytes block = cat({{0x02}, rep(32, 0x61), {0xFF}, {0x61}, rep(31, 0), {0x01}});
  EXPECT_EQ(encoded_item_len(arrow::ArrowDataType::large_binary(), block, kAsc, nullptr), 67u);
  // The lead byte 0x01 ends the item at once, whereas 0x02 above introduced blocks.
  EXPECT_EQ(encoded_item_len(arrow::ArrowDataType::binary_view(), Bytes{0x01}, kAsc, nullptr), 1u);
  EXPECT_EQ(encoded_item_len(arrow::ArrowDataType::binary(), Bytes{0x03, 1, 2, 3}, kUnordered, nullptr), 4u);
  const RowEncodeContext dec{DecimalRowContext{18}};
  // The decimal context shrinks the item to 8 bytes; a plain int128 takes 17.
  EXPECT_EQ(encoded_item_len(arrow::ArrowDataType::int128(), rep(8, 0x80), kAsc, &dec), 8u);
  EXPECT_PANIC("not yet implemented",
               (void)encoded_item_len(arrow::ArrowDataType::fixed_size_binary(2), text, kAsc, nullptr));
  // Lookup goes by the logical type, not the storage: date32 is refused although int32 was
  // accepted above.
  EXPECT_PANIC("internal error: entered unreachable code",
               (void)encoded_item_len(arrow::ArrowDataType::date32(), text, kAsc, nullptr));
  EXPECT_PANIC("internal error: entered unreachable code",
               (void)decode_column(cur, kAsc, nullptr, arrow::ArrowDataType::float16()));
}

}  // namespace
}  // namespace vexil::row::test
