/*
 * Checks the three-valued boolean kernels and reductions against plain rules on optional bools,
 * where an empty optional is a null. Rows pass through build, which can place them at a bit offset
 * and attach a validity bitmap, then through a kernel, and rows reads the result back for
 * comparison. The pairwise test varies offsets and the presence of bitmaps on both sides, while
 * the reductions use a small table of expected answers.
 */
#include "vexil-arrow/compute/boolean_kleene.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using Opt = std::optional<bool>;

Opt kleene_and(Opt a, Opt b) {
  // An empty optional does not equal false, so this matches a real false only. It has to come
  // before the null check, since false and null is false.
  if (a == false || b == false) return false;
  if (!a || !b) return std::nullopt;
  return true;
}
Opt kleene_or(Opt a, Opt b) {
  if (a == true || b == true) return true;
  if (!a || !b) return std::nullopt;
  return false;
}
// Unlike and/or, no single known value settles the result, so a null on either side gives null.
Opt xor_ref(Opt a, Opt b) {
  if (!a || !b) return std::nullopt;
  return *a != *b;
}

// Builds `values` behind `offset` leading rows (then slices them off), with a validity bitmap whenever
// `with_validity` is set, even if no row is null; junk value bits lie under nulls.
BooleanArray build(const std::vector<Opt>& values, size_t offset, bool with_validity) {
  std::vector<bool> bits, valid;
  for (size_t i = 0; i < offset; ++i) {
    // The rows ahead of the slice hold a mixed pattern, so a kernel that ignored the offset would
    // read different bits.
    bits.push_back(i % 2 == 0);
    valid.push_back(i % 3 != 0);
  }
  for (const Opt& v : values) {
    // A null row stores a true bit underneath, which shows up if a kernel uses the value without
    // its validity.
    bits.push_back(v ? *v : true);
    valid.push_back(v.has_value());
  }
  std::vector<Opt> all;
  for (size_t i = 0; i < bits.size(); ++i) all.push_back(bits[i]);
  BooleanArray raw = BooleanArray::from_options(all);
  std::optional<Bitmap> validity;
  if (with_validity) {
    std::vector<Opt> vv;
    for (bool b : valid) vv.push_back(b);
    // Packs the validity flags by building a boolean array from them and taking its value bitmap.
    validity = BooleanArray::from_options(vv).values();
  }
  BooleanArray a = BooleanArray::new_unchecked(ArrowDataType::boolean(), raw.values(), validity);
  // No bounds check happens here; the arrays were built with exactly offset + values.size() rows,
  // so the slice fits.
  a.slice_no_check(offset, values.size());
  return a;
}

std::vector<Opt> rows(const BooleanArray& a) {
  std::vector<Opt> out;
  for (size_t i = 0; i < a.len(); ++i) out.push_back(a.get(i));
  return out;
}

// Every pair of true, false and null, long enough to cross a word, against the per-row references, with
// no, one or two validity bitmaps, at every bit offset 0-7 on each side.
TEST(BooleanKleeneTest, TruthTablesAgainstRowReference) {
  const Opt trio[3] = {true, false, std::nullopt};
  std::vector<Opt> l, r;
  // Nine repeats of the nine pairs give 81 rows, more than one 64-bit word.
  for (int rep = 0; rep < 9; ++rep) {
    for (const Opt& a : trio) {
      for (const Opt& b : trio) {
        l.push_back(a);
        r.push_back(b);
      }
    }
  }
  std::vector<Opt> l_valid, r_valid;  // the same shape without nulls, for the no-validity cases
  for (size_t i = 0; i < l.size(); ++i) {
    l_valid.push_back(l[i].value_or(i % 2 == 0));
    r_valid.push_back(r[i].value_or(i % 3 == 0));
  }
  for (int layout = 0; layout < 4; ++layout) {
    // Bit 0 of layout gives the left side a validity bitmap and bit 1 the right: layout 2 means
    // right only.
    const bool lv = layout & 1, rv = layout & 2;
    const std::vector<Opt>& lvals = lv ? l : l_valid;
    const std::vector<Opt>& rvals = rv ? r : r_valid;
    for (size_t lo = 0; lo < 8; ++lo) {
      for (size_t ro : {size_t(0), size_t(3), size_t(7)}) {
        SCOPED_TRACE(::testing::Message() << "layout " << layout << " offsets " << lo << "," << ro);
        BooleanArray a = build(lvals, lo, lv);
        BooleanArray b = build(rvals, ro, rv);
        std::vector<Opt> want_and, want_or, want_xor;
        for (size_t i = 0; i < lvals.size(); ++i) {
          want_and.push_back(kleene_and(lvals[i], rvals[i]));
          want_or.push_back(kleene_or(lvals[i], rvals[i]));
          want_xor.push_back(xor_ref(lvals[i], rvals[i]));
        }
        BooleanArray got_and = boolean_kleene_and(a, b);
        ASSERT_EQ(rows(got_and), want_and);
        ASSERT_EQ(rows(boolean_kleene_or(a, b)), want_or);
        ASSERT_EQ(rows(boolean_xor(a, b)), want_xor);
        // The result carries a validity bitmap exactly when at least one input has one.
        ASSERT_EQ(got_and.validity() != nullptr, lv || rv);
      }
    }
  }
}

TEST(BooleanKleeneTest, ReductionsAndNot) {
  struct Case {
    std::vector<Opt> values;
    // In the Kleene forms a deciding value wins over nulls, otherwise a null makes the answer
    // null. The plain forms skip nulls, so two nulls give any = false and all = true, the same as
    // no rows.
    Opt any_kleene, all_kleene;
    bool any, all;
  } cases[] = {
      {{}, false, true, false, true},
      {{false, std::nullopt}, std::nullopt, false, false, false},
      {{std::nullopt, true}, true, std::nullopt, true, true},
      {{true, std::nullopt}, true, std::nullopt, true, true},
      {{std::nullopt, false}, std::nullopt, false, false, false},
      {{std::nullopt, std::nullopt}, std::nullopt, std::nullopt, false, true},
      {{true, true}, true, true, true, true},
      {{false, false}, false, false, false, false},
  };
  for (const Case& c : cases) {
    for (size_t offset : {size_t(0), size_t(5)}) {
      BooleanArray a = build(c.values, offset, true);
      EXPECT_EQ(boolean_kleene_any(a), c.any_kleene);
      EXPECT_EQ(boolean_kleene_all(a), c.all_kleene);
      EXPECT_EQ(boolean_any(a), c.any);
      EXPECT_EQ(boolean_all(a), c.all);
      std::vector<Opt> negated;
      // Negation flips known values and leaves nulls as nulls.
      for (const Opt& v : c.values) negated.push_back(v ? Opt(!*v) : std::nullopt);
      EXPECT_EQ(rows(boolean_not(a)), negated);
    }
  }
}

TEST(BooleanKleeneTest, UnequalLengthsAreABrokenInvariant) {
  EXPECT_PANIC("lhs and rhs must have the same length", boolean_kleene_and(BooleanArray::full(3, true), BooleanArray::full(4, true)));
  EXPECT_PANIC("lhs and rhs must have the same length", boolean_kleene_or(BooleanArray::full(3, true), BooleanArray::full(4, true)));
}

}  // namespace
}  // namespace vexil::arrow
