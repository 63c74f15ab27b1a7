/// Comparisons of Categorical and Enum Series with one another, with String columns and with one text,
/// against a naive reference over the texts (or the codes where those decide).
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "vexil-core/chunked_array/comparison/categorical.h"
#include "vexil-core/series/comparison.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"

namespace vexil {
namespace {

using test::CacheModes;
using test::string_series;
using test::Texts;

// Runs series_compare with each of these operators and checks the mask against one computed row by
// row from plain optionals. Texts become String Series, to_type casts them to Categorical or Enum,
// and mask_of unwraps the result for the comparison. The left operand settles how two categorical
// columns are ordered: by code for Physical and Enum, by text for Lexical. Against a String
// column, a Categorical goes by text and an Enum by code. The parameterised tests run with the
// string cache off and on, which decides whether separately built columns can be compared.
constexpr std::array<CompareOp, 8> kOps{CompareOp::Equal,      CompareOp::NullAwareEqual, CompareOp::NotEqual,
                                        CompareOp::NullAwareNotEqual, CompareOp::Less, CompareOp::LessEqual,
                                        CompareOp::Greater,    CompareOp::GreaterEqual};

using Mask = std::vector<std::optional<bool>>;

// The null-aware operators give true or false for each pair of inputs, while the other six give
// null as soon as one side is null. For two nulls, NullAwareEqual is true and Equal is null.
template <class V>
std::optional<bool> reference(CompareOp op, const std::optional<V>& a, const std::optional<V>& b) {
  if (op == CompareOp::NullAwareEqual || op == CompareOp::NullAwareNotEqual) {
    const bool eq = (!a && !b) || (a && b && *a == *b);
    return op == CompareOp::NullAwareEqual ? eq : !eq;
  }
  if (!a || !b) return std::nullopt;
  switch (op) {
    case CompareOp::Equal: return *a == *b;
    case CompareOp::NotEqual: return *a != *b;
    case CompareOp::Less: return *a < *b;
    case CompareOp::LessEqual: return *a <= *b;
    case CompareOp::Greater: return *a > *b;
    // The default stands for GreaterEqual, as the two null-aware operators have returned above.
    default: return *a >= *b;
  }
}

// Row-wise reference of `l op r`, broadcasting a side of length 1.
template <class V>
Mask reference_mask(CompareOp op, const std::vector<std::optional<V>>& l, const std::vector<std::optional<V>>& r) {
  // 1 against 60 and 60 against 1 both give 60 rows. Two sides that are both longer than 1 must
  // have equal lengths, since r is then indexed by the rows of l.
  const size_t n = l.size() == 1 ? r.size() : l.size();
  Mask out;
  for (size_t i = 0; i < n; ++i) out.push_back(reference(op, l[l.size() == 1 ? 0 : i], r[r.size() == 1 ? 0 : i]));
  return out;
}

// About one row in seven is null, and the small pool makes repeats frequent. It holds the empty
// text, two 12-byte texts that differ in their last byte, a 13-byte one and texts of multi-byte
// characters.
Texts random_texts(std::mt19937& rng, size_t n) {
  const std::vector<std::string> pool{"",  "b", "a", "twelve bytes", "thirteen byte", "twelve bytez", "žluť", "日本", "ab"};
  Texts out;
  for (size_t i = 0; i < n; ++i) {
    if (rng() % 7 == 0) {
      out.emplace_back();
    } else {
      out.emplace_back(pool[rng() % pool.size()]);
    }
  }
  return out;
}

// A failed cast is reported with its own error text. The texts passed in must be ones that the
// target type can hold; for an Enum, that means its categories.
Series to_type(const Series& s, const DataType& t) {
  Result<Series> c = series_cast(s, t, CastMode::Strict);
  EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
  return *c;
}

// The reference points at the column held by the Series, so it must not be kept longer than that
// Series.
const CategoricalColumn& col(const Series& s) { return **series_as_categorical(s); }

std::vector<std::optional<uint32_t>> codes(const Series& s) { return col(s).codes.to_options(); }

// After an error the mask is empty, so the caller's comparison against a non-empty expectation
// fails as well, without reading a value that is not there.
Mask mask_of(const Result<BooleanColumn>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
  return r ? r->to_options() : Mask{};
}

// The suite parameter selects the cache mode, and cached() tells a test which one it runs in.
class CategoricalCompare : public CacheModes {};

// Both operand orders, every operator, the right side full, of length 1 and the left of length 1.
TEST_P(CategoricalCompare, MatchesTheReferenceOnTextsOrCodes) {
  // Each mode has its own fixed seed, so the two runs see different but repeatable data.
  std::mt19937 rng(cached() ? 7 : 11);
  const size_t n = 60;
  const Texts lt = random_texts(rng, n);
  const Texts rt = random_texts(rng, n);
  // The right operand shares the left's source: one column, split into a left and a right half.
  Texts both = lt;
  both.insert(both.end(), rt.begin(), rt.end());
  for (CategoryOrder order : {CategoryOrder::Physical, CategoryOrder::Lexical}) {
    // Casting all 120 rows at once gives both halves one category map. Two separate casts without
    // the cache would end in the StringCacheMismatch shown in EdgeCases. With chunks of 17 rows,
    // the cut at 60 falls inside the chunk of rows 51 to 67.
    const Series all = to_type(string_series(both, 17), DataType::categorical(nullptr, order));
    const Series l = all.slice(0, n);
    const Series r = all.slice(int64_t(n), n);
    // Row 3 of the left and row 5 of the right serve as single values, which is why lt[3] and
    // rt[5] stand for them in the expectations.
    const Series l1 = l.slice(3, 1);
    const Series r1 = r.slice(5, 1);
    for (CompareOp op : kOps) {
      SCOPED_TRACE(::testing::Message() << "order " << int(order) << " op " << int(op));
      // Equality needs no such split: within one map equal texts have equal codes, so the texts
      // give the right mask for Physical columns too.
      const bool on_codes = order == CategoryOrder::Physical && is_order_compare_op(op);
      // The texts must be those of the rows in a and b, in the same order; they go unused when the
      // codes decide.
      auto expect = [&](const Series& a, const Series& b, const Texts& at, const Texts& bt) {
        const Mask want = on_codes ? reference_mask(op, codes(a), codes(b)) : reference_mask(op, at, bt);
        EXPECT_EQ(mask_of(series_compare(a, b, op)), want);
      };
      expect(l, r, lt, rt);
      expect(l, r1, lt, Texts{rt[5]});
      expect(l1, r, Texts{lt[3]}, rt);
      // Against Strings the order is always the texts'; a String left goes through the mirror operator.
      const Series rs = string_series(rt, 13);
      const Series rs1 = string_series(Texts{rt[5]});
      // The left's chunks end at rows 17, 34 and 51 and the right's at 13, 26, 39 and 52, so the
      // chunk borders of the two operands do not line up.
      EXPECT_EQ(mask_of(series_compare(l, rs, op)), reference_mask(op, lt, rt));
      EXPECT_EQ(mask_of(series_compare(l, rs1, op)), reference_mask(op, lt, Texts{rt[5]}));
      EXPECT_EQ(mask_of(series_compare(rs, l, op)), reference_mask(op, rt, lt));
      EXPECT_EQ(mask_of(series_compare(rs1, l, op)), reference_mask(op, Texts{rt[5]}, lt));
      EXPECT_EQ(mask_of(series_compare(l1, rs, op)), reference_mask(op, Texts{lt[3]}, rt));
      // One text that is no category, and one that is.
      for (const char* text : {"b", "absent", "twelve bytes"}) {
        // "absent" equals no row but still has a place in the text order: "a" is below it and "b"
        // above.
        EXPECT_EQ(mask_of(series_compare(l, string_series(Texts{text}), op)), reference_mask(op, lt, Texts{text}));
      }
      // A single null makes each row null under the plain operators; the null-aware ones tell the
      // null rows from the others.
      EXPECT_EQ(mask_of(series_compare(l, string_series(Texts{std::nullopt}), op)),
                reference_mask(op, lt, Texts{std::nullopt}));
    }
  }
}

TEST_P(CategoricalCompare, EnumComparesCodes) {
  std::mt19937 rng(3);
  // The list holds all texts of the pool, so the casts succeed, and it is not in text order.
  // "twelve bytes" comes before "b" here but after it as text, so ordering by text would give
  // different masks.
  const std::vector<std::string> cats{"twelve bytes", "b", "", "a", "日本", "žluť", "ab", "thirteen byte", "twelve bytez"};
  const DataType e = DataType::enum_(*category_map_local_from_categories(cats));
  const Texts lt = random_texts(rng, 40);
  const Texts rt = random_texts(rng, 40);
  const Series l = to_type(string_series(lt, 9), e);
  const Series r = to_type(string_series(rt), e);
  for (CompareOp op : kOps) {
    SCOPED_TRACE(int(op));
    EXPECT_EQ(mask_of(series_compare(l, r, op)), reference_mask(op, codes(l), codes(r)));
    // The String side is expected to behave as if cast to the Enum, hence the codes of r, which
    // holds the same texts.
    EXPECT_EQ(mask_of(series_compare(l, string_series(rt), op)), reference_mask(op, codes(l), codes(r)));
    EXPECT_EQ(mask_of(series_compare(string_series(rt), l, op)), reference_mask(op, codes(r), codes(l)));
    EXPECT_EQ(mask_of(series_compare(l, r.slice(2, 1), op)), reference_mask(op, codes(l), codes(r.slice(2, 1))));
    // A Categorical over the Enum's map: an Enum left orders by code, a Lexical Categorical left by text.
    for (CategoryOrder order : {CategoryOrder::Physical, CategoryOrder::Lexical}) {
      // The codes come from r and the map from l. Both columns have the type e, so a code means
      // the same text on either side and rt still describes the rows.
      const Series cat_r = wrap_column_as_series(categorical_from_codes_and_map(col(r).codes, categorical_map(col(l)), false, order));
      EXPECT_EQ(mask_of(series_compare(l, cat_r, op)), reference_mask(op, codes(l), codes(r)));
      const bool by_text = order == CategoryOrder::Lexical && is_order_compare_op(op);
      EXPECT_EQ(mask_of(series_compare(cat_r, l, op)),
                by_text ? reference_mask(op, rt, lt) : reference_mask(op, codes(r), codes(l)));
    }
  }
  // A text outside the categories is an error for an Enum, whereas a Categorical accepts it as a
  // value that equals no row.
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "\n\nEnsure that all values in the input column are present in the categories of the enum datatype.",
                      series_compare(l, string_series(Texts{"not a category"}), CompareOp::Less));
}

TEST_P(CategoricalCompare, EdgeCases) {
  // Lexical left: the order of texts, whatever the codes.
  const Series lex = to_type(string_series({"b", "a", "a", "a"}), DataType::categorical(nullptr, CategoryOrder::Lexical));
  // {b, a} against {a, a}: "b" is above "a", and "a" is not above itself.
  EXPECT_EQ(mask_of(series_compare(lex.slice(0, 2), lex.slice(2, 2), CompareOp::Greater)), (Mask{true, false}));
  // Physical left: "b" got code 0, so it is below "a".
  const Series phys = to_type(string_series({"b", "a", "a", "a"}), DataType::categorical());
  // The codes are {0, 1} against {1, 1}, so neither row is greater.
  EXPECT_EQ(mask_of(series_compare(phys.slice(0, 2), phys.slice(2, 2), CompareOp::Greater)), (Mask{false, false}));
  // A null single value, and a text that is no category.
  const Series c = to_type(string_series({"x", std::nullopt, "y"}), DataType::categorical());
  const Series nul = string_series(Texts{std::nullopt});
  // The plain operator gives null even on the row that is null itself; under the null-aware ones
  // that row equals the null value.
  EXPECT_EQ(mask_of(series_compare(c, nul, CompareOp::Equal)), (Mask{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(mask_of(series_compare(c, nul, CompareOp::NullAwareEqual)), (Mask{false, true, false}));
  EXPECT_EQ(mask_of(series_compare(c, nul, CompareOp::NullAwareNotEqual)), (Mask{true, false, true}));
  const Series z = string_series(Texts{"z"});
  // The null row stays null under Equal and NotEqual, although the text is already known to match
  // nothing.
  EXPECT_EQ(mask_of(series_compare(c, z, CompareOp::Equal)), (Mask{false, std::nullopt, false}));
  EXPECT_EQ(mask_of(series_compare(c, z, CompareOp::NotEqual)), (Mask{true, std::nullopt, true}));
  EXPECT_EQ(mask_of(series_compare(c, z, CompareOp::NullAwareEqual)), (Mask{false, false, false}));
  EXPECT_EQ(mask_of(series_compare(c, z, CompareOp::NullAwareNotEqual)), (Mask{true, true, true}));
  // One code of the generation that the left column does not hold; without the cache the maps differ.
  const Series w = to_type(string_series({"w"}), DataType::categorical());
  if (cached()) {
    EXPECT_EQ(mask_of(series_compare(c, w, CompareOp::Equal)), (Mask{false, std::nullopt, false}));
    EXPECT_EQ(mask_of(series_compare(c, w, CompareOp::NotEqual)), (Mask{true, std::nullopt, true}));
    EXPECT_EQ(mask_of(series_compare(c, w, CompareOp::NullAwareEqual)), (Mask{false, false, false}));
    // The single row is on the left here and is repeated over the three rows of c.
    EXPECT_EQ(mask_of(series_compare(w, c, CompareOp::NullAwareNotEqual)), (Mask{true, true, true}));
  } else {
    EXPECT_ENGINE_ERROR(StringCacheMismatch, "different sources", series_compare(c, w, CompareOp::Equal));
  }
  // The result carries the left operand's name.
  Series named = c;
  named.rename(NameStr("left"));
  ASSERT_OK_AND_ASSIGN(BooleanColumn out, series_compare(z, named, CompareOp::Less));
  // "s" is the name string_series gives its column. It must survive the swap of operands that a
  // String on the left goes through.
  EXPECT_EQ(out.name_str().view(), "s");
  ASSERT_OK_AND_ASSIGN(BooleanColumn out2, series_compare(named, z, CompareOp::Less));
  EXPECT_EQ(out2.name_str().view(), "left");
}

INSTANTIATE_TEST_SUITE_P(Cache, CategoricalCompare, ::testing::Values(false, true), test::cache_mode_name);

// Needs the string cache to be off: with it on, a and b would draw their codes from the same cache
// and the mismatch would not arise.
TEST(CategoricalCompareTest, Errors) {
  // Two Local maps of different data.
  const Series a = to_type(string_series({"1", "2", "3"}), DataType::categorical());
  // The two maps have the same size and share two texts, which is still not enough to compare
  // their codes.
  const Series b = to_type(string_series({"1", "3", "4"}), DataType::categorical());
  const Series lex = to_type(string_series({"1", "3", "4"}), DataType::categorical(nullptr, CategoryOrder::Lexical));
  const std::string mismatch =
      "\ncannot compare categoricals coming from different sources, consider setting a global StringCache.\n\n"
      "Help: if you're using Python, this may look something like:\n\n"
      "    with vx.StringCache():\n"
      "        # Initialize Categoricals.\n"
      "        df1 = vx.DataFrame({'a': ['1', '2']}, schema={'a': vx.Categorical})\n"
      "        df2 = vx.DataFrame({'a': ['1', '3']}, schema={'a': vx.Categorical})\n"
      "    # Your operations go here.\n"
      "    vx.concat([df1, df2])\n\n"
      "Alternatively, if the performance cost is acceptable, you could just set:\n\n"
      "    import vexil as vx\n"
      "    vx.enable_string_cache()\n\n"
      "on startup.";
  // A plain and a null-aware operator are both held to the complete message, leading line break
  // included.
  for (CompareOp op : {CompareOp::Equal, CompareOp::NullAwareNotEqual}) {
    Result<BooleanColumn> r = series_compare(a, b, op);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), ErrorKind::StringCacheMismatch);
    EXPECT_EQ(r.error().message(), mismatch);
  }
  // For an order comparison with a Lexical left, differing maps are reported as a ComputeError
  // instead of the mismatch kind above.
  EXPECT_ENGINE_ERROR(ComputeError, "can only compare categoricals of the same type with the same categories",
                      series_compare(lex, a, CompareOp::Less));
  // One cast for all five rows gives the slices a common map, so the lengths 3 and 2 are the sole
  // thing to object to.
  const Series same = to_type(string_series({"b", "a", "c", "a", "c"}), DataType::categorical(nullptr, CategoryOrder::Lexical));
  // The series layer checks the lengths first; the text kernel keeps its own check.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "", series_compare(same.slice(0, 3), same.slice(3, 2), CompareOp::Less));
  // Calls the kernel directly to get past the length check of series_compare. The sliced Series
  // are temporaries that live until the call has finished, which keeps the references from col
  // valid.
  EXPECT_ENGINE_ERROR(ComputeError, "Columns are of unequal length: 3 vs 2",
                      categorical_ord_cmp(col(same.slice(0, 3)), col(same.slice(3, 2)), CompareOp::Less));
}

}  // namespace
}  // namespace vexil
