/*
 * Checks the kernels that pick values by a bit mask, a set bit taking the true side and a clear
 * bit the false side. A set of kind types gives one interface over primitive, boolean, View and
 * list arrays: make an array, make a single value, and read a row back as a Row. The typed tests
 * push these through the four forms (array or single value on each side) and compare every output
 * row with a reference that reads the mask bit by bit. The later tests call the block helpers
 * directly and pin down what rows alone do not show, such as shared storage, buffer lists and
 * result types. Random data comes from generators with fixed seeds.
 */
#include "vexil-compute/if_then_else/if_then_else.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using arrow::Bitmap;

// Bits of the given density (per 1000) as a slice at `offset` of a storage of exactly n + offset
// bits.
Bitmap random_bits(size_t n, size_t offset, uint32_t per_mille, std::mt19937& rng) {
  std::vector<bool> v(n + offset);
  // The remainder lies in 0 to 999, so a density of 1000 sets every bit and 0 sets none; callers
  // rely on both being exact, not just likely.
  for (size_t i = 0; i < v.size(); ++i) v[i] = rng() % 1000 < per_mille;
  return arrow::bitmap_from_bools(v).sliced(offset, n);
}

// The bitmap gets a bit offset of its own, 0 to 7, so validity and mask are usually not aligned to
// each other. About 70% of the bits are set, so a short array can get a validity that holds no
// null at all.
std::optional<Bitmap> maybe_validity(bool present, size_t n, std::mt19937& rng) {
  if (!present) return std::nullopt;
  return random_bits(n, rng() % 8, 700, rng);
}

// One row as the test compares it: validity and the value's bytes (primitive values also under
// nulls).
struct Row {
  bool valid;
  // Compared as bytes, so a float must match in its exact bit pattern. View and list rows leave
  // this empty under a null, which makes any two null rows of those kinds equal.
  std::string bytes;
  bool operator==(const Row&) const = default;
};

// Copies the object's bytes into a string. Comparing these instead of the numbers tells -0.0 from
// 0.0 and lets a NaN equal itself, neither of which the floating-point == does.
template <class T>
std::string raw(T v) {
  std::string s(sizeof(T), '\0');
  std::memcpy(s.data(), &v, sizeof(T));
  return s;
}

// ---- Kinds: how to make an array and a value, and read a row back
// ----------------------------------

template <class T>
struct PrimitiveKind {
  using A = arrow::PrimitiveArray<T>;
  using S = T;
  // Fills n random values, then for floating-point types overwrites the first two with special
  // patterns. A length of 1 gets only the -0.0, a length of 0 neither.
  static A make(size_t n, bool validity, std::mt19937& rng) {
    arrow::Vec<T> v = arrow::Vec<T>::with_capacity(n);
    for (size_t i = 0; i < n; ++i) v.push_back(value(rng));
    if constexpr (std::is_floating_point_v<T>) {
      // -0.0 and a NaN with a payload must come through bit for bit.
      if (n > 0) v.data()[0] = T(-0.0);
      if (n > 1) {
        using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
        // The OR runs on the integer pattern because arithmetic could not set a payload: for a
        // float whose quiet NaN is 0x7FC00000 the result is 0x7FC00005.
        v.data()[1] =
            std::bit_cast<T>(std::bit_cast<U>(std::numeric_limits<T>::quiet_NaN()) | U{5});
      }
    }
    return A::from_vec(std::move(v)).with_validity(maybe_validity(validity, n, rng));
  }
  // Takes random bits rather than a random number, so for floats any pattern can turn up, NaNs and
  // infinities included. Types narrower than 32 bits use only some bytes of the draw.
  static T value(std::mt19937& rng) {
    using U = std::conditional_t<sizeof(T) <= 4, uint32_t, uint64_t>;
    // The generator yields 32 bits per call, so 8-byte types join two draws. The shift is split
    // into two steps of 16 because this branch is also compiled where U is uint32_t, and one shift
    // by 32 would be out of range there.
    U r = U(rng()) | (sizeof(U) == 8 ? U(rng()) << 16 << 16 : U{0});
    T out;
    std::memcpy(&out, &r, sizeof(T));
    return out;
  }
  // Reads the value without looking at the validity, so the kernel must carry over the chosen
  // side's value even where that row is null.
  static Row row(const A& a, size_t i) { return {a.is_valid(i), raw(a.values_span()[i])}; }
  static Row scalar_row(const S& s) { return {true, raw(s)}; }
  static arrow::ArrowDataType dtype() { return arrow::default_arrow_dtype<T>(); }
};

// Values and validity are separate bitmaps, each cut at its own random bit offset. As with
// primitives, a row reports its value bit under a null too.
struct BooleanKind {
  using A = arrow::BooleanArray;
  using S = bool;
  static A make(size_t n, bool validity, std::mt19937& rng) {
    // The order in which these arguments draw from the generator is left to the compiler, so the
    // data for one seed can differ between builds; the test relies only on the arrays it gets, not
    // on particular contents.
    return A::new_unchecked(arrow::ArrowDataType::boolean(), random_bits(n, rng() % 8, 500, rng),
                            maybe_validity(validity, n, rng));
  }
  static bool value(std::mt19937& rng) { return rng() % 2 == 0; }
  static Row row(const A& a, size_t i) {
    return {a.is_valid(i), a.values().get_bit(i) ? "1" : "0"};
  }
  static Row scalar_row(bool s) { return {true, s ? "1" : "0"}; }
  static arrow::ArrowDataType dtype() { return arrow::ArrowDataType::boolean(); }
};

// Lengths run from 0 to 29 and so fall on both sides of the 12-byte limit, giving inline and
// buffered Views in one array.
std::string random_text(std::mt19937& rng) {
  std::string s(rng() % 30, 'a');
  for (char& c : s) c = char('a' + rng() % 26);
  return s;
}

// Serves the binary and the text View arrays; S is the borrowed form of a single value, a byte
// span or a string_view.
template <class A_, class B>
struct ViewKind {
  using A = A_;
  using S = std::conditional_t<std::is_same_v<A, arrow::Utf8ViewArray>, std::string_view,
                               std::span<const uint8_t>>;
  static A make(size_t n, bool validity, std::mt19937& rng) {
    auto b = B::with_capacity(n);
    // Every row gets a real text and the validity is laid over it afterwards, so a null row may
    // still have a non-empty View beneath it.
    for (size_t i = 0; i < n; ++i) b.push_value(random_text(rng));
    return std::move(b).finish().with_validity(maybe_validity(validity, n, rng));
  }
  static S value(std::mt19937& rng) {
    static std::deque<std::string> keep;  // stable addresses: the values are borrowed
    // Adding at the end of a deque leaves existing strings where they are. In a vector, growth
    // would move them, and a short string kept inside its own object would leave the borrowed
    // value dangling.
    keep.push_back(random_text(rng));
    const std::string& s = keep.back();
    if constexpr (std::is_same_v<S, std::string_view>) {
      return s;
    } else {
      return arrow::value_bytes(s);
    }
  }
  static Row row(const A& a, size_t i) {
    // What a View holds under a null is not part of the comparison, so it is dropped here.
    if (!a.is_valid(i)) return {false, ""};
    const std::span<const uint8_t> v = arrow::view_value(a.views()[i], a.buffers_span().data());
    return {true, std::string(v.begin(), v.end())};
  }
  static Row scalar_row(S s) {
    // The cast covers both forms of S, since one points to char and the other to uint8_t.
    const auto* p = reinterpret_cast<const char*>(s.data());
    return {true, std::string(p, p + s.size())};
  }
  static arrow::ArrowDataType dtype() { return A::kind_dtype(); }
};

// Lists of Int32: a row reads back as its values joined.
struct ListKind {
  using A = arrow::LargeListArray;
  using S = arrow::PrimitiveArray<int32_t>;
  static arrow::ArrowDataType dtype() {
    return arrow::ArrowDataType::large_list_of(arrow::ArrowDataType::int32());
  }
  // Builds n lists of 0 to 3 values over one shared child. Lengths 2, 0, 3 give the offsets 0, 2,
  // 2, 5, and row i spans offsets i to i + 1, hence the n + 1 entries and the leading 0.
  static A make(size_t n, bool validity, std::mt19937& rng) {
    arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
    offsets.push_back(0);
    arrow::Vec<int32_t> child;
    for (size_t i = 0; i < n; ++i) {
      const size_t k = rng() % 4;
      for (size_t j = 0; j < k; ++j) child.push_back(int32_t(rng() % 100));
      offsets.push_back(int64_t(child.size()));
    }
    // The offsets may skip their check because each one is the child's size at that moment, which
    // starts at 0 and only grows.
    return A::new_checked(dtype(), arrow::OffsetsBuffer<int64_t>::new_unchecked(std::move(offsets)),
                          std::make_unique<S>(S::from_vec(std::move(child))),
                          maybe_validity(validity, n, rng));
  }
  static S value(std::mt19937& rng) {
    arrow::Vec<int32_t> v;
    for (size_t j = 0, k = rng() % 4; j < k; ++j) v.push_back(int32_t(rng() % 100));
    return S::from_vec(std::move(v));
  }
  // The comma after each value keeps different lists apart: {1, 2} gives "1,2," while {12} gives
  // "12,". An empty list gives an empty string.
  static std::string join(const S& s) {
    std::string out;
    for (size_t i = 0; i < s.len(); ++i) out += std::to_string(s.values_span()[i]) + ",";
    return out;
  }
  // Must write the same text as join, because rows from arrays are compared with rows from single
  // values. The cast of the child holds because dtype fixes the item type to Int32.
  static Row row(const A& a, size_t i) {
    if (!a.is_valid(i)) return {false, ""};
    auto [start, end] = a.range(i);
    const auto& child = static_cast<const S&>(a.values());
    std::string out;
    for (size_t j = start; j < end; ++j) out += std::to_string(child.values_span()[j]) + ",";
    return {true, out};
  }
  static Row scalar_row(const S& s) { return {true, join(s)}; }
};

// Carries no state; it exists so that each kind below runs the same test bodies.
template <class K>
class SelectByMaskTest : public ::testing::Test {};

using Kinds =
    ::testing::Types<PrimitiveKind<int8_t>, PrimitiveKind<int16_t>, PrimitiveKind<int32_t>,
                     PrimitiveKind<int64_t>, PrimitiveKind<uint32_t>, PrimitiveKind<uint64_t>,
                     PrimitiveKind<float>, PrimitiveKind<double>, BooleanKind,
                     ViewKind<arrow::BinaryViewArray, arrow::BinaryViewBuilder>,
                     ViewKind<arrow::Utf8ViewArray, arrow::Utf8ViewBuilder>, ListKind>;
TYPED_TEST_SUITE(SelectByMaskTest, Kinds);

// Every form against a per-row reference: masks at bit offsets 0-7 of the lengths around the word
// edges, all set, none set and random, with validity on neither, one or both sides. The output
// validity exists exactly when a chosen array side has one (a value counts as valid everywhere).
TYPED_TEST(SelectByMaskTest, EveryFormMatchesRowReference) {
  using K = TypeParam;
  using A = typename K::A;
  using Kernel = MaskSelectKernel<A>;
  std::mt19937 rng(42);
  // Lengths 63, 64 and 65 sit around one 64-bit word and 130 is two words plus 2 bits. With a
  // non-zero offset even 64 rows straddle two words of storage.
  for (size_t n : {0, 1, 63, 64, 65, 130, 1000}) {
    for (size_t offset = 0; offset < 8; ++offset) {
      for (uint32_t density : {1000u, 0u, 500u}) {
        const Bitmap mask = random_bits(n, offset, density, rng);
        for (int sides = 0; sides < 4; ++sides) {
          // Bit 0 of sides gives the true array a validity and bit 1 the false array, so 3 means
          // both.
          const bool tv = (sides & 1) != 0, fv = (sides & 2) != 0;
          const A t = K::make(n, tv, rng), f = K::make(n, fv, rng);
          const typename K::S ts = K::value(rng), fs = K::value(rng);
          // The position in this list is the form number: 0 two arrays, 1 a value on the true
          // side, 2 a value on the false side, 3 two values. The tables and conditions below
          // depend on this order.
          const A outs[] = {Kernel::select_by_mask(mask, t, f),
                            Kernel::select_broadcast_true(mask, ts, f),
                            Kernel::select_broadcast_false(mask, t, fs),
                            Kernel::select_broadcast_both(K::dtype(), mask, ts, fs)};
          // Indexed by form. With sides = 1 only the true array has a validity, so forms 0 and 2,
          // which read that array, expect one and forms 1 and 3 do not.
          const bool has_validity[] = {tv || fv, fv, tv, false};
          for (int form = 0; form < 4; ++form) {
            const A& out = outs[form];
            SCOPED_TRACE(testing::Message() << "n " << n << " offset " << offset << " density "
                                            << density << " sides " << sides << " form " << form);
            // Has to stop the test on failure, since the loop below reads n rows from the output.
            ASSERT_EQ(out.len(), n);
            // The list growable keeps a validity only when a source holds nulls; rows are checked
            // below.
            if constexpr (!std::is_same_v<K, ListKind>) {
              // This asks whether the bitmap exists, not whether it holds nulls, so it applies to
              // empty outputs as well.
              EXPECT_EQ(out.validity() != nullptr, has_validity[form]);
            }
            for (size_t i = 0; i < n; ++i) {
              const bool pick_true = mask.get_bit(i);
              Row want;
              if (pick_true) {
                // Forms 0 and 2 are the ones with an array on the true side; the other two repeat
                // ts.
                want = form == 0 || form == 2 ? K::row(t, i) : K::scalar_row(ts);
              } else {
                // Forms 0 and 1 are the ones with an array on the false side; the other two repeat
                // fs.
                want = form == 0 || form == 1 ? K::row(f, i) : K::scalar_row(fs);
              }
              const Row got = K::row(out, i);
              if (got != want) {
                ADD_FAILURE() << "row " << i << " valid " << got.valid << " want " << want.valid;
                // One wrong row is enough for a form. Without the break a broken kernel could
                // report up to 1000 failures for each combination.
                break;
              }
            }
          }
        }
      }
    }
  }
}

// Arrays whose length differs from the mask's stop with the equality assertion.
TYPED_TEST(SelectByMaskTest, LengthMismatchPanics) {
  using K = TypeParam;
  using Kernel = MaskSelectKernel<typename K::A>;
  std::mt19937 rng(7);
  const Bitmap mask = random_bits(10, 0, 500, rng);
  // Only b is one row short of the mask. The calls put it on the false side and then the true
  // side, first next to a matching array and then next to a single value.
  const auto a = K::make(10, false, rng), b = K::make(9, false, rng);
  EXPECT_PANIC("", Kernel::select_by_mask(mask, a, b));
  EXPECT_PANIC("", Kernel::select_by_mask(mask, b, a));
  EXPECT_PANIC("", Kernel::select_broadcast_true(mask, K::value(rng), b));
  EXPECT_PANIC("", Kernel::select_broadcast_false(mask, b, K::value(rng)));
}

// ---- Block helpers
// -----------------------------------------------------------------------------------

// One table of words and piece lengths over the six helpers: bit i decides element i, bits at and
// above a partial piece's length are not read, values move bit for bit.
TEST(SelectBlockTest, HelpersFollowTheWordBits) {
  std::vector<double> t(64), f(64);
  for (size_t i = 0; i < 64; ++i) {
    // Each slot has its own payload, so a value taken from the wrong position shows up as well as
    // one from the wrong side.
    t[i] = std::bit_cast<double>(0x7FF8000000000000ULL | (i + 1));  // NaNs with payloads
    f[i] = i % 2 == 0 ? -0.0 : double(i);
  }
  // The quiet bit of ts is clear. Floating-point arithmetic could set it, so the pattern survives
  // only if the value is moved without being computed with.
  const double ts = std::bit_cast<double>(0x7FF0000000000001ULL), fs = -0.0;
  // Words with n below 64 carry set bits outside the piece. 0xFFFFFFFFFFFFFFE0 with 5 has its low
  // five bits clear, so all five elements come from the false side; 0x8000000000000001 with 63
  // selects only element 0, as bit 63 lies just past the end.
  struct Case {
    uint64_t word;
    size_t n;
  } cases[] = {{~0ULL, 64}, {0, 64},    {0x5555555555555555ULL, 64}, {0xF0F0F0F00F0F0F0FULL, 64},
               {~0ULL, 0},  {~0ULL, 5}, {0xFFFFFFFFFFFFFFE0ULL, 5},  {0x8000000000000001ULL, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " n " << std::dec << c.n);
    // The filler 1.5 occurs in none of the inputs, so a slot that still holds it was not written.
    std::vector<double> o1(64, 1.5), o2(64, 1.5), o3(64, 1.5);
    if (c.n == 64) {
      // The full helpers take spans whose length of 64 is part of the type; shorter pieces go to
      // the part helpers, which take their length at run time.
      chunk_select_values_full<double>(c.word, std::span<const double, 64>(t.data(), 64),
                                       std::span<const double, 64>(f.data(), 64),
                                       std::span<double, 64>(o1));
      chunk_select_value_scalar_full<double>(c.word, std::span<const double, 64>(t.data(), 64), fs,
                                             std::span<double, 64>(o2));
      chunk_select_scalars_full<double>(c.word, ts, fs, std::span<double, 64>(o3));
    } else {
      chunk_select_values_part<double>(c.word, std::span(t).first(c.n), std::span(f).first(c.n),
                                       std::span(o1).first(c.n));
      chunk_select_value_scalar_part<double>(c.word, std::span(t).first(c.n), fs,
                                             std::span(o2).first(c.n));
      chunk_select_scalars_part<double>(c.word, ts, fs, std::span(o3).first(c.n));
    }
    for (size_t i = 0; i < 64; ++i) {
      // The loop covers all 64 slots, not just the piece, so that the untouched tail can be
      // checked; i stays below 64, which keeps the shift in range.
      const bool bit = i < c.n && ((c.word >> i) & 1) != 0;
      auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
      if (i >= c.n) {
        EXPECT_EQ(o1[i], 1.5);  // nothing written past the piece
        EXPECT_EQ(o3[i], 1.5);
        continue;
      }
      // Compares patterns, because as doubles the NaNs would differ from themselves and -0.0 would
      // equal 0.0.
      EXPECT_EQ(bits(o1[i]), bits(bit ? t[i] : f[i])) << i;
      EXPECT_EQ(bits(o2[i]), bits(bit ? t[i] : fs)) << i;
      EXPECT_EQ(bits(o3[i]), bits(bit ? ts : fs)) << i;
    }
  }
  // Five inputs against four output slots: the part helpers must refuse this before they write
  // anything past the output.
  std::vector<int8_t> a(5), out(4);
  EXPECT_PANIC("assertion failed: if_true.len() == out.len()",
               chunk_select_values_part<int8_t>(1, std::span<const int8_t>(a),
                                                std::span<const int8_t>(a), std::span(out)));
  EXPECT_PANIC(
      "assertion failed: if_true.len() == out.len()",
      chunk_select_value_scalar_part<int8_t>(1, std::span<const int8_t>(a), 0, std::span(out)));
}

// ---- Boolean
// ---------------------------------------------------------------------------------------

// Two values: (true, false) hands the mask back shared; (false, false) takes the shared zero block
// up to 0x100000 bytes and a fresh block above.
TEST(SelectBooleanTest, BroadcastBothSharesTheMaskAndTheZeroBlock) {
  using K = MaskSelectKernel<arrow::BooleanArray>;
  std::mt19937 rng(3);
  // The offset of 3 matters: a result that shared the storage but lost the offset would show the
  // wrong bits, and the offset check below would catch it.
  const Bitmap mask = random_bits(100, 3, 500, rng);
  // The type passed in is deliberately not boolean, yet the result must be; this kernel does not
  // take its output type from the argument.
  const arrow::BooleanArray same =
      K::select_broadcast_both(arrow::ArrowDataType::int64(), mask, true, false);
  // Equal storage pointers show that the bits were handed on and not copied.
  EXPECT_EQ(same.values().storage().get(), mask.storage().get());
  EXPECT_EQ(same.values().offset(), mask.offset());
  EXPECT_EQ(same.dtype(), arrow::ArrowDataType::boolean());
  // 0x800000 bits are 0x800000 / 8 = 0x100000 bytes, exactly the limit. One more bit needs one
  // more byte and so falls above it.
  const Bitmap small = arrow::bitmap_new_all_set(0x800000),
               big = arrow::bitmap_new_all_set(0x800001);
  const auto zero_small =
      K::select_broadcast_both(arrow::ArrowDataType::boolean(), small, false, false);
  const auto zero_big =
      K::select_broadcast_both(arrow::ArrowDataType::boolean(), big, false, false);
  // A small zeroed bitmap serves as the probe for the shared block, since its storage is that same
  // block.
  EXPECT_EQ(zero_small.values().storage().get(), arrow::bitmap_new_zeroed(8).storage().get());
  EXPECT_NE(zero_big.values().storage().get(), arrow::bitmap_new_zeroed(8).storage().get());
  EXPECT_EQ(zero_big.values().unset_bits(), 0x800001u);
}

// ---- Views
// -------------------------------------------------------------------------------------------

arrow::BinaryViewArray views_of(const std::vector<std::string>& values) {
  auto b = arrow::BinaryViewBuilder::with_capacity(values.size());
  for (const auto& v : values) b.push_value(v);
  return std::move(b).finish();
}

// Ignores the validity and resolves each View against the array's own buffer list, so a wrong
// buffer index or offset comes out as wrong text.
std::vector<std::string> read_back(const arrow::BinaryViewArray& a) {
  std::vector<std::string> out;
  for (size_t i = 0; i < a.len(); ++i) {
    const auto v = arrow::view_value(a.views()[i], a.buffers_span().data());
    out.emplace_back(v.begin(), v.end());
  }
  return out;
}

// True when some buffer starts at the same address in both arrays. This tells adopted buffers from
// copied ones, which equal contents cannot.
bool refers_to(const arrow::BinaryViewArray& out, const arrow::BinaryViewArray& in) {
  for (const auto& b : out.buffers_span()) {
    for (const auto& c : in.buffers_span()) {
      if (b.data() == c.data()) return true;
    }
  }
  return false;
}

// The buffer lists of the inputs decide the result's: one shared list or two distinct ones give
// copies of the long values; a buffer present in both lists is adopted, each once; broadcast values
// become inline or long Views by the 12-byte limit.
TEST(SelectViewTest, BufferListsAndBroadcastValues) {
  using K = MaskSelectKernel<arrow::BinaryViewArray>;
  const std::string l1(20, 'x'), l2(25, 'y'), twelve(12, 'a'), thirteen(13, 'b');
  // Rows 0 and 2 come from the true side, rows 1 and 3 from the false side, in all the selections
  // of this test.
  const Bitmap mask = arrow::bitmap_from_bools(std::vector<bool>{true, false, true, false});
  const arrow::BinaryViewArray left = views_of({l1, "s1", twelve, l2});
  const arrow::BinaryViewArray right = views_of({"s2", l2 + "z", thirteen, l1 + "w"});

  // One list object on both sides (two slices of one array): no offset, long values copied.
  const arrow::BinaryViewArray whole = views_of({l1, l2, "a", "b", l1, "c", "d", l2});
  arrow::ArrayHalves halves = whole.split_in_two_no_check(4);
  // Both references point into halves, which has to outlive them.
  const auto& h0 = static_cast<const arrow::BinaryViewArray&>(*halves.first);
  const auto& h1 = static_cast<const arrow::BinaryViewArray&>(*halves.second);
  const arrow::BinaryViewArray shared = K::select_by_mask(mask, h0, h1);
  // Rows 0 and 2 of the first half are l1 and "a"; rows 1 and 3 of the second half are "c" and the
  // second l2.
  EXPECT_EQ(read_back(shared), (std::vector<std::string>{l1, "c", "a", l2}));
  EXPECT_FALSE(refers_to(shared, whole));

  // Two lists: false-side long Views read from behind the true side's buffers.
  const arrow::BinaryViewArray two = K::select_by_mask(mask, left, right);
  EXPECT_EQ(read_back(two), (std::vector<std::string>{l1, l2 + "z", twelve, l1 + "w"}));
  EXPECT_FALSE(refers_to(two, left));
  EXPECT_FALSE(refers_to(two, right));

  // A buffer in both lists: the result refers to the input buffers, each once.
  const arrow::BinaryViewArray both = arrow::BinaryViewArray::new_unchecked(
      arrow::BinaryViewArray::kind_dtype(), right.views(),
      std::make_shared<const arrow::ViewBuffers>(
          arrow::ViewBuffers{right.buffers_span()[0], left.buffers_span()[0]}),
      std::nullopt, arrow::kUnknownTotalBytes,
      right.total_buffer_bytes() + left.total_buffer_bytes());
  // In the list of both, right's buffer stays at index 0, so right's Views remain correct as they
  // are; left's buffer follows at index 1 only to create the overlap.
  const arrow::BinaryViewArray dedup = K::select_by_mask(mask, left, both);
  EXPECT_EQ(read_back(dedup), (std::vector<std::string>{l1, l2 + "z", twelve, l1 + "w"}));
  // The inputs list three buffers between them, left's twice. Counting it once gives 2 here and
  // keeps the byte total below equal to the plain sum.
  EXPECT_EQ(dedup.buffers_span().size(), 2u);
  EXPECT_TRUE(refers_to(dedup, left));
  EXPECT_TRUE(refers_to(dedup, right));
  EXPECT_EQ(dedup.total_buffer_bytes(), left.total_buffer_bytes() + right.total_buffer_bytes());

  // Broadcast values of 12 and 13 bytes on either side.
  const auto t12 = K::select_broadcast_true(mask, arrow::value_bytes(twelve), right);
  EXPECT_EQ(read_back(t12), (std::vector<std::string>{twelve, l2 + "z", twelve, l1 + "w"}));
  const auto f13 = K::select_broadcast_false(mask, left, arrow::value_bytes(thirteen));
  EXPECT_EQ(read_back(f13), (std::vector<std::string>{l1, thirteen, twelve, thirteen}));

  // Both broadcast, 5 and 30 bytes: every row one of the two, no validity.
  const std::string thirty(30, 'q');
  // Only the 30-byte value needs a buffer, as the 5 bytes fit inside the View; hence the single
  // buffer expected below.
  const auto both_values =
      K::select_broadcast_both(arrow::BinaryViewArray::kind_dtype(), mask,
                               arrow::value_bytes("fives"), arrow::value_bytes(thirty));
  EXPECT_EQ(read_back(both_values), (std::vector<std::string>{"fives", thirty, "fives", thirty}));
  EXPECT_EQ(both_values.buffers_span().size(), 1u);
  EXPECT_EQ(both_values.validity(), nullptr);
  // Reading back compares only the resulting bytes; this checks the Views themselves against the
  // buffer list.
  EXPECT_OK(arrow::validate_binary_views(both_values.views().span(), both_values.buffers_span()));
  EXPECT_OK(arrow::validate_binary_views(dedup.views().span(), dedup.buffers_span()));
  EXPECT_OK(arrow::validate_binary_views(f13.views().span(), f13.buffers_span()));
}

// ---- Lists
// ------------------------------------------------------------------------------------------

// All set, none set, alternating; an empty list broadcast; nulls on the false side; the one-row
// list's type wins over a false side whose field has another name; a non-list type is refused.
TEST(SelectListTest, RunsBroadcastsAndTypes) {
  using K = MaskSelectKernel<arrow::LargeListArray>;
  std::mt19937 rng(11);
  // Only f gets a validity, so any null in a result must have come from the false side.
  const arrow::LargeListArray t = ListKind::make(6, false, rng), f = ListKind::make(6, true, rng);
  for (uint32_t density : {1000u, 0u}) {
    const Bitmap mask = random_bits(6, 0, density, rng);
    const auto out = K::select_by_mask(mask, t, f);
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(ListKind::row(out, i), ListKind::row(density ? t : f, i));
  }
  // Neighbouring rows always change sides here, so each run is one row long, the opposite of the
  // single six-row run above.
  const Bitmap alternate =
      arrow::bitmap_from_bools(std::vector<bool>{true, false, true, false, true, false});
  const auto alt = K::select_by_mask(alternate, t, f);
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(ListKind::row(alt, i), ListKind::row(i % 2 == 0 ? t : f, i));

  const arrow::PrimitiveArray<int32_t> empty = arrow::PrimitiveArray<int32_t>::from_vec({});
  const auto empties = K::select_broadcast_both(ListKind::dtype(), alternate, empty, empty);
  ASSERT_EQ(empties.len(), 6u);
  EXPECT_EQ(empties.validity(), nullptr);
  // The flag matters: an empty list and a null row both read back as empty text and differ only in
  // validity.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(ListKind::row(empties, i), (Row{true, ""}));

  const arrow::ArrowDataType named = arrow::ArrowDataType::large_list(
      arrow::Field{NameStr("element"), arrow::ArrowDataType::int32(), true, {}});
  // Reuses the offsets, child and validity of f and changes only the type, so f itself can still
  // serve as the reference for the rows.
  const auto renamed = arrow::LargeListArray::new_checked(
      named, f.offsets(), f.values().boxed_clone(), f.optional_validity());
  const auto value =
      arrow::PrimitiveArray<int32_t>::from_vec(arrow::Vec<int32_t>::from_span(std::vector{7, 8}));
  const auto bt = K::select_broadcast_true(alternate, value, renamed);
  EXPECT_EQ(bt.dtype(), ListKind::dtype());
  // Needs a null among the six rows of f, because the list kernel drops a validity without nulls.
  // At 70% set bits an all-valid draw has a chance of 0.7^6, about 12%, so a change of seed or of
  // the draws before it can make this fail.
  ASSERT_NE(bt.validity(), nullptr);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ListKind::row(bt, i), i % 2 == 0 ? (Row{true, "7,8,"}) : ListKind::row(f, i));
  }
  EXPECT_PANIC("expected nested type in ListArray collect",
               K::select_broadcast_both(arrow::ArrowDataType::int32(), alternate, value, value));
}

}  // namespace
}  // namespace vexil::compute
