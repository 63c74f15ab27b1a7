/*
 * Checks filtering, which keeps the rows whose mask bit is set, first on bitmaps, then on
 * fixed-width values and finally on whole arrays. The random tests vary length, mask density and
 * bit offset, and compare the result with a loop that takes one row at a time. Fixed cases then
 * check what is shared or copied, which type the result has and how nulls in the mask count. The
 * last tests cover the word readers and the bit extraction on their own, over windows of exactly
 * the needed bytes.
 */
#include "vexil-compute/filter/filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/bit_words.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-compute/filter/boolean.h"
#include "vexil-compute/filter/primitive.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using arrow::Bitmap;

std::vector<bool> bits(const Bitmap& b) {
  std::vector<bool> out(b.len());
  for (uint64_t i = 0; i < b.len(); ++i) out[i] = b.get_bit(i);
  return out;
}

// Random bits of the given density (per 1000), as a slice at `offset` of an exactly sized storage.
Bitmap random_bits(size_t n, size_t offset, uint32_t per_mille, std::mt19937& rng) {
  std::vector<bool> v(n + offset);
  // A draw from 0 to 999 is compared with the density, so 0 never sets a bit and 1000 always does.
  // The first offset bits are drawn too and then sliced away.
  for (size_t i = 0; i < v.size(); ++i) v[i] = rng() % 1000 < per_mille;
  return arrow::bitmap_from_bools(v).sliced(offset, n);
}

// 0 and 1000 give masks that keep nothing or everything. 3 and 997 give nearly empty and nearly
// full ones, where long runs of equal bits are broken by a rare exception.
constexpr uint32_t kDensities[] = {0, 3, 100, 500, 900, 997, 1000};
// Besides the byte and 64-bit boundaries, the list surrounds the steps of the 56-bit reader tested
// below: 56 itself, and 120 = 64 + 56, the first length at which that reader hands out a second
// full word.
constexpr size_t kLengths[] = {0, 1, 3, 7, 8, 9, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 200};

TEST(FilterBitmapTest, AgreesWithBitByBitFilter) {
  std::mt19937 rng(23);
  for (size_t n : kLengths) {
    for (uint32_t d : kDensities) {
      for (size_t vo = 0; vo < 8; ++vo) {
        // For a fixed n, multiplying by 5 reaches each mask offset once, and n shifts the pairing
        // from length to length. With n 3 and vo 2 the mask starts at bit 13 % 8 = 5.
        const size_t mo = (vo * 5 + n) % 8;
        SCOPED_TRACE("seed 23, n " + std::to_string(n) + ", density " + std::to_string(d) + ", offsets " +
                     std::to_string(vo) + "/" + std::to_string(mo));
        const Bitmap values = random_bits(n, vo, 500, rng);
        const Bitmap mask = random_bits(n, mo, d, rng);
        std::vector<bool> want;
        for (size_t i = 0; i < n; ++i) {
          if (mask.get_bit(i)) want.push_back(values.get_bit(i));
        }
        const Bitmap got = filter_bitmap(values, mask);
        ASSERT_EQ(bits(got), want);
        if (!want.empty()) {
          // Compares the result's count of unset bits with a count over the expected bits, so a
          // wrong count is found even if the bits are right.
          ASSERT_EQ(got.unset_bits(), static_cast<uint64_t>(std::count(want.begin(), want.end(), false)));
        }
      }
    }
  }
}

TEST(FilterBitmapTest, SparseDenseBoundaryAndShortCuts) {
  std::mt19937 rng(3);
  const Bitmap values = random_bits(25600, 3, 500, rng);
  // 100 of 25600 is exactly one bit in 256 and 101 is just above it, so the two rounds fall on
  // either side of that ratio.
  for (size_t kept : {100, 101}) {
    std::vector<bool> m(25600);
    // 7919 shares no factor with 25600, so the positions do not repeat and exactly kept bits are
    // set. They begin 0, 7919, 15838, 23757 and then wrap to 6076, spread over the whole mask.
    for (size_t k = 0; k < kept; ++k) m[(k * 7919) % 25600] = true;
    const Bitmap mask = arrow::bitmap_from_bools(m);
    std::vector<bool> want;
    for (size_t i = 0; i < m.size(); ++i) {
      if (m[i]) want.push_back(values.get_bit(i));
    }
    EXPECT_EQ(bits(filter_bitmap(values, mask)), want);
  }
  const Bitmap mask = random_bits(100, 0, 100, rng);
  const uint64_t g = mask.len() - mask.unset_bits();
  const Bitmap ones = arrow::bitmap_new_all_set(100);
  // Stores the count on the input, so that the all-ones case is known before filtering. The result
  // must then be all ones as well, with its own count cached as 0.
  ones.set_cached_unset_count(0);
  const Bitmap got_ones = filter_bitmap(ones, mask);
  EXPECT_EQ(got_ones.len(), g);
  EXPECT_EQ(got_ones.cached_unset_count(), 0);
  const Bitmap got_zeros = filter_bitmap(arrow::bitmap_new_zeroed(100), mask);
  EXPECT_EQ(got_zeros.unset_bits(), g);
  const Bitmap all = arrow::bitmap_new_all_set(100);
  const Bitmap same = filter_bitmap(mask, all);
  // A mask that keeps every row must return the input's own storage and not a copy.
  EXPECT_EQ(same.storage().get(), mask.storage().get());
  EXPECT_EQ(filter_bitmap(mask, arrow::bitmap_new_zeroed(100)).len(), 0u);
  EXPECT_PANIC("left == right", filter_bitmap(mask, arrow::bitmap_new_zeroed(99)));
  // The mask selects from itself, so g bits are kept. With no validity given, none may be made up
  // for the result.
  auto [v, validity] = filter_bitmap_and_validity(mask, std::nullopt, mask);
  EXPECT_EQ(v.len(), g);
  EXPECT_FALSE(validity.has_value());
}

template <class T>
class FixedWidthFilterTest : public ::testing::Test {};
using FilterTypes = ::testing::Types<int8_t, uint16_t, arrow::float16, int32_t, float, int64_t, double, arrow::i128,
                                     arrow::View>;
// The listed types cover element widths of 1, 2, 4, 8 and 16 bytes, and the test below runs once
// for each of them.
TYPED_TEST_SUITE(FixedWidthFilterTest, FilterTypes);

TYPED_TEST(FixedWidthFilterTest, AgreesWithRowByRowReference) {
  using T = TypeParam;
  std::mt19937 rng(11);
  for (size_t n : kLengths) {
    for (uint32_t d : kDensities) {
      for (size_t mo = 0; mo < 8; ++mo) {
        SCOPED_TRACE("seed 11, n " + std::to_string(n) + ", density " + std::to_string(d) + ", mask offset " +
                     std::to_string(mo));
        std::vector<T> values(n);
        for (auto& x : values) {
          // Elements are filled with random bytes, not with numbers, so unusual patterns such as
          // NaN payloads occur. The check below therefore compares memory, because NaN is not
          // equal to itself.
          uint8_t raw[sizeof(T)];
          for (auto& c : raw) c = static_cast<uint8_t>(rng());
          std::memcpy(static_cast<void*>(&x), raw, sizeof(T));
        }
        const arrow::Vec<T> exact = arrow::Vec<T>::from_span(values);
        const Bitmap mask = random_bits(n, mo, d, rng);
        // A validity is present in every round, at another bit offset than the mask, so the kept
        // validity can be dereferenced below.
        const std::optional<Bitmap> validity = random_bits(n, (mo + 3) % 8, 700, rng);
        auto [kept, kept_validity] = filter_fixed_width_with_validity<T>(exact.span(), validity, mask);
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
          if (!mask.get_bit(i)) continue;
          // Guards the two reads at k. A result with too few rows stops here, and one with too
          // many is found by the size check after the loop.
          ASSERT_LT(k, kept.size());
          ASSERT_EQ(std::memcmp(&kept[k], &values[i], sizeof(T)), 0) << i;
          ASSERT_EQ(kept_validity->get_bit(k), validity->get_bit(i)) << i;
          ++k;
        }
        ASSERT_EQ(kept.size(), k);
        ASSERT_EQ(kept_validity->len(), k);
      }
    }
  }
}

// The reference: the kept rows, one by one, as optional texts of their values.
std::vector<std::optional<std::string>> row_texts(const arrow::Array& a) {
  std::vector<std::optional<std::string>> out;
  for (size_t i = 0; i < a.len(); ++i) {
    // Nulls are handled first, so the value stored under a null never takes part in the
    // comparison.
    if (a.is_null_no_check(i)) {
      out.emplace_back();
      continue;
    }
    if (const auto* p = arrow::array_as<arrow::PrimitiveArray<double>>(a)) {
      // The text holds the eight raw bytes of the double. This keeps -0.0 apart from 0.0 and lets
      // a NaN match itself.
      const double v = p->value(i);
      out.emplace_back(std::string(reinterpret_cast<const char*>(&v), 8));
    } else if (const auto* b = arrow::array_as<arrow::BooleanArray>(a)) {
      out.emplace_back(b->value(i) ? "T" : "F");
    } else if (const auto* s = arrow::array_as<arrow::Utf8ViewArray>(a)) {
      out.emplace_back(std::string(s->value_unchecked(i)));
    } else if (const auto* v = arrow::array_as<arrow::BinaryViewArray>(a)) {
      const auto bytes = v->value_unchecked(i);
      out.emplace_back(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else if (const auto* l = arrow::array_as<arrow::BinaryArray<int64_t>>(a)) {
      const auto bytes = l->value_unchecked(i);
      out.emplace_back(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else if (arrow::array_as<arrow::NullArray>(a) == nullptr) {
      // An array kind without a branch above is reported and adds no text. A new kind in
      // arrays_of_each_kind needs its own branch here.
      ADD_FAILURE() << "unexpected kind";
    }
  }
  return out;
}

std::vector<arrow::ArrayRef> arrays_of_each_kind(size_t n, bool with_nulls, std::mt19937& rng) {
  // Both vectors start as all null, so the early continue in the loop leaves row i null here while
  // the builders receive an explicit null. All columns except the null array thus have the same
  // null rows.
  std::vector<std::optional<double>> d(n);
  std::vector<std::optional<bool>> b(n);
  arrow::BinaryViewBuilder views;
  arrow::Utf8ViewBuilder texts;
  arrow::LargeBinaryBuilder large;
  const std::string stems[] = {"", "x", "twelve bytes", "a value longer than twelve bytes"};
  for (size_t i = 0; i < n; ++i) {
    const bool null = with_nulls && rng() % 4 == 0;
    // The row number at the end makes every string unique, so a wrongly chosen row cannot pass as
    // the right one. "twelve bytes" becomes at least 13 bytes long.
    const std::string s = stems[rng() % 4] + std::to_string(i);
    if (null) {
      views.push_null();
      texts.push_null();
      large.push_null();
      continue;
    }
    // Multiples of 7 are tested first, so rows 0 and 35 hold a negative NaN, row 5 holds -0.0 and
    // row 3 holds 3.0.
    d[i] = i % 7 == 0 ? -std::numeric_limits<double>::quiet_NaN() : (i % 5 == 0 ? -0.0 : static_cast<double>(i));
    b[i] = rng() % 2 == 0;
    views.push_value(std::string_view(s));
    texts.push_value(std::string_view(s));
    EXPECT_OK(large.try_push(std::string_view(s)));
  }
  std::vector<arrow::ArrayRef> out;
  out.push_back(std::make_unique<arrow::PrimitiveArray<double>>(arrow::PrimitiveArray<double>::from_options(d)));
  out.push_back(std::make_unique<arrow::BooleanArray>(arrow::BooleanArray::from_options(b)));
  out.push_back(std::make_unique<arrow::BinaryViewArray>(std::move(views).finish()));
  out.push_back(std::make_unique<arrow::Utf8ViewArray>(std::move(texts).finish()));
  out.push_back(std::make_unique<arrow::BinaryArray<int64_t>>(large.freeze()));
  out.push_back(std::make_unique<arrow::NullArray>(arrow::NullArray::of_len(n)));
  return out;
}

TEST(FilterByMaskTest, EveryKindAgreesWithRowByRowReference) {
  std::mt19937 rng(29);
  for (size_t n : {0, 1, 6, 64, 130, 200}) {
    for (bool with_nulls : {false, true}) {
      for (uint32_t d : kDensities) {
        for (size_t off : {0, 3, 7}) {
          SCOPED_TRACE("seed 29, n " + std::to_string(n) + ", density " + std::to_string(d) + ", offset " +
                       std::to_string(off) + (with_nulls ? ", nulls" : ""));
          const Bitmap values = random_bits(n, off, d, rng);
          // The mask's own validity starts one bit further on than its values, so the two cannot
          // be combined as if they were aligned.
          const std::optional<Bitmap> mask_validity =
              with_nulls ? std::optional<Bitmap>(random_bits(n, (off + 1) % 8, 800, rng)) : std::nullopt;
          const auto mask = arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), values, mask_validity);
          for (const auto& array : arrays_of_each_kind(n, with_nulls, rng)) {
            SCOPED_TRACE(array->dtype().debug());
            const arrow::ArrayRef got = filter_by_mask(*array, mask);
            const auto rows = row_texts(*array);
            std::vector<std::optional<std::string>> want;
            for (size_t i = 0; i < n; ++i) {
              // A row is kept only if its mask bit is set and the mask entry is not null.
              if (values.get_bit(i) && (!mask_validity || mask_validity->get_bit(i))) want.push_back(rows[i]);
            }
            ASSERT_EQ(got->len(), want.size());
            // Only the physical type is compared, because a copying filter may change the logical
            // type; the date case in the next test shows this.
            ASSERT_EQ(arrow::to_physical_type(got->dtype()), arrow::to_physical_type(array->dtype()));
            // A result may show that it has no nulls either by lacking a bitmap or by a null count
            // of 0. Both are accepted, but a kept null must be visible in both.
            ASSERT_EQ(got->validity() != nullptr && got->null_count() != 0, !want.empty() && std::count(want.begin(), want.end(), std::nullopt) != 0);
            ASSERT_EQ(row_texts(*got), want);
          }
        }
      }
    }
  }
}

TEST(FilterByMaskTest, SlicesEmptiesAndLengths) {
  const auto a = arrow::PrimitiveArray<int32_t>::from_slice(std::vector<int32_t>{0, 1, 2, 3, 4, 5})
                     .with_validity(arrow::bitmap_from_bools(std::vector<bool>{true, true, false, true, true, true}));
  const auto date = std::move(arrow::PrimitiveArray<int32_t>(a).retype(arrow::ArrowDataType::date32())).value();
  // A contiguous selection is a slice of the input, sharing its values.
  const Bitmap run = arrow::bitmap_from_bools(std::vector<bool>{false, false, true, true, true, false});
  const arrow::ArrayRef sliced = filter_by_bitmap(date, run);
  const auto& typed = arrow::array_cast<arrow::PrimitiveArray<int32_t>>(*sliced);
  // The run starts at row 2, so the result's values must begin two elements into the input's own
  // memory.
  EXPECT_EQ(typed.values().data(), date.values().data() + 2);
  EXPECT_EQ(sliced->dtype(), arrow::ArrowDataType::date32());
  // Rows 2, 3 and 4 are kept, and only row 2 is null in the input.
  EXPECT_EQ(sliced->null_count(), 1u);
  // A copying selection gives the element type's own type; the mask is never changed.
  const Bitmap gaps = arrow::bitmap_from_bools(std::vector<bool>{true, false, true, false, true, true});
  const arrow::ArrayRef copied = filter_by_bitmap(date, gaps);
  EXPECT_EQ(copied->dtype(), arrow::ArrowDataType::int32());
  EXPECT_EQ(copied->len(), 4u);
  // Rows 0, 2, 4 and 5 are kept, so the null from row 2 moves to index 1.
  EXPECT_TRUE(copied->is_null_no_check(1));
  EXPECT_EQ(gaps.len(), 6u);
  // No kept row: an empty array of the input's type.
  const arrow::ArrayRef none = filter_by_bitmap(date, arrow::bitmap_new_zeroed(6));
  EXPECT_EQ(none->len(), 0u);
  EXPECT_EQ(none->dtype(), arrow::ArrowDataType::date32());
  // A mask of another length never drops or invents rows.
  EXPECT_PANIC("left == right", filter_by_bitmap(date, arrow::bitmap_new_all_set(5)));
  EXPECT_PANIC("left == right", filter_by_bitmap(date, arrow::bitmap_new_all_set(7)));
  EXPECT_PANIC("left == right", filter_by_mask(date, arrow::BooleanArray::full(5, true)));
  // A null mask entry whose value bit is set drops the row.
  const auto mask = arrow::BooleanArray::from_options(
      std::vector<std::optional<bool>>{true, std::nullopt, true, false, true, true});
  // Entry 1 is null and entry 3 is false, which leaves rows 0, 2, 4 and 5.
  EXPECT_EQ(filter_by_mask(date, mask)->len(), 4u);
}

TEST(FilterByMaskTest, ViewsKeepTheirBuffersAndFloatBits) {
  arrow::BinaryViewBuilder b;
  b.push_value(std::string_view("a value longer than twelve bytes"));
  b.push_value(std::string_view("short"));
  b.push_value(std::string_view("another value longer than twelve"));
  const arrow::BinaryViewArray views = std::move(b).finish();
  const arrow::ArrayRef one = filter_by_bitmap(views, arrow::bitmap_from_bools(std::vector<bool>{true, false, true}));
  const auto& kept = arrow::array_cast<arrow::BinaryViewArray>(*one);
  // Filtering views copies no string data, so the result points to the same set of buffers and
  // reports the same buffer size, even with a row dropped.
  EXPECT_EQ(kept.data_buffers().get(), views.data_buffers().get());
  EXPECT_EQ(kept.total_buffer_bytes(), views.total_buffer_bytes());
  // The summed length of the values is not worked out while filtering. The call below still gives
  // the right figure, 32 + 32 = 64.
  EXPECT_EQ(kept.cached_total_value_bytes(), arrow::kUnknownTotalBytes);
  EXPECT_EQ(kept.total_value_bytes(), 64u);

  const double payload = std::bit_cast<double>(uint64_t{0xfff8000000000123});
  const auto f = arrow::PrimitiveArray<double>::from_slice(std::vector<double>{1.0, payload, -0.0, 2.0});
  const arrow::ArrayRef g = filter_by_bitmap(f, arrow::bitmap_from_bools(std::vector<bool>{false, true, true, false}));
  const auto& gf = arrow::array_cast<arrow::PrimitiveArray<double>>(*g);
  // Compared as integers, since two NaNs are unequal as doubles and a changed payload would go
  // unseen. The sign test below is there for the same kind of reason: -0.0 equals 0.0.
  EXPECT_EQ(std::bit_cast<uint64_t>(gf.value(0)), uint64_t{0xfff8000000000123});
  EXPECT_TRUE(std::signbit(gf.value(1)));
  EXPECT_EQ(gf.validity(), nullptr);
}

TEST(BitWordsTest, WordReaders) {
  std::vector<uint8_t> bytes(16);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  // Bits are numbered from the lowest bit of each byte, so bit 10 is bit 2 of byte 1. Both readers
  // must follow this order.
  auto bit = [&](size_t i) { return (bytes[i / 8] >> (i % 8)) & 1; };
  for (size_t off = 0; off < 8; ++off) {
    for (size_t len : {0, 1, 55, 56, 60, 63, 64, 70, 119, 120}) {
      if (off + len > 128) continue;
      SCOPED_TRACE("offset " + std::to_string(off) + ", length " + std::to_string(len));
      // Over an exact window of the bytes the range needs, so a read past it is caught by the sanitizer.
      const size_t need = (off + len + 7) / 8;
      const std::vector<uint8_t> window(bytes.begin(), bytes.begin() + static_cast<long>(need));
      const arrow::BitBytes w(window.data(), window.size());
      arrow::BitWord56Iter it56(w, off, len);
      std::vector<int> got;
      const uint64_t words = it56.words_left();
      // A full 56-bit step is taken only while at least 64 bits are left. Lengths 64 and 119 give
      // one word and 120 gives two, after which 8 bits are left for the remainder.
      EXPECT_EQ(words, len < 64 ? 0 : 1 + (len - 64) / 56);
      for (uint64_t k = 0; k < words; ++k) {
        const uint64_t x = it56.next_unchecked();
        // Only the low 56 bits of each word are used; the next word starts again at the bit after
        // them.
        for (int j = 0; j < 56; ++j) got.push_back(static_cast<int>((x >> j) & 1));
      }
      const auto [rem, count] = it56.remainder();
      for (uint32_t j = 0; j < count; ++j) got.push_back(static_cast<int>((rem >> j) & 1));
      // Bits above count must be zero. A count of 64 is left out because shifting a 64-bit value
      // by 64 is undefined in C++.
      EXPECT_EQ(count == 0 || count == 64 ? 0 : rem >> count, 0u);
      std::vector<int> want;
      for (size_t i = 0; i < len; ++i) want.push_back(bit(off + i));
      EXPECT_EQ(got, want);

      arrow::BitWord64Iter it64(w, off, len);
      got.clear();
      size_t left = len;
      // Unlike the 56-bit reader, this one also hands out the partial last word, with zeros above
      // its bits. A length of 70 gives 64 bits and then 6.
      while (auto x = it64.next()) {
        const size_t take = std::min<size_t>(left, 64);
        for (size_t j = 0; j < take; ++j) got.push_back(static_cast<int>((*x >> j) & 1));
        if (take < 64) {
          EXPECT_EQ(*x >> take, 0u);
        }
        left -= take;
      }
      EXPECT_EQ(got, want);
    }
  }
  // One byte has 8 bits, but offset 3 plus length 8 needs 11.
  EXPECT_PANIC("assertion failed: bytes.len() * 8 >= offset + len", arrow::BitWord56Iter(arrow::BitBytes(bytes.data(), 1), 3, 8));
}

TEST(BitWordsTest, ParallelBitExtract) {
  // The mask picks bits 1, 2 and 3 of the value, which are 1, 0 and 1, and packs them from the
  // lowest position up. In the next case bits 1, 3, 5, 7 and 9 are picked and only bit 5 is clear,
  // so the middle bit of 11011 is 0.
  EXPECT_EQ(arrow::parallel_bit_extract(0b1010, 0b1110, 3), 0b101u);
  EXPECT_EQ(arrow::parallel_bit_extract(~uint64_t{0} & ~(uint64_t{1} << 5), 0b1010101010, 5), 0b11011u);
  std::mt19937_64 rng(41);
  for (int t = 0; t < 2000; ++t) {
    const uint64_t v = rng();
    // Masks stay within the low 56 bits. Combining two draws sets about a quarter of those bits,
    // and every third round a further draw halves that again.
    const uint64_t m = rng() & rng() & ((uint64_t{1} << 56) - 1) & (t % 3 == 0 ? rng() : ~uint64_t{0});
    uint64_t want = 0;
    int k = 0;
    for (int j = 0; j < 64; ++j) {
      if ((m >> j) & 1) want |= ((v >> j) & 1) << k++;
    }
    // The third argument is the number of set mask bits, so it must be counted from the same mask.
    ASSERT_EQ(arrow::parallel_bit_extract(v, m, static_cast<uint32_t>(__builtin_popcountll(m))), want) << t;
  }
}

}  // namespace
}  // namespace vexil::compute
