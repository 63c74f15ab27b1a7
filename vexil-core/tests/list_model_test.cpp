/// A reference model of List columns: random columns of several inner types, nulls at both levels, several
/// chunks and slices, against the same operations on plain vectors of row texts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/series/ops/cast.h"
#include "vexil-core/series/ops/reshape.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
// A row as the texts of its elements; absent for a null list.
using ModelRow = std::optional<std::vector<std::string>>;
using Model = std::vector<ModelRow>;

// Lists recurse, each element followed by a comma: two null elements give "[null,null,]" and no
// elements give "[]". Comparing texts also lets a NaN match a NaN, which comparing doubles would
// not.
std::string text_of(const AnyValue& v) {
  if (v.is_null()) return "null";
  if (const auto* l = v.get_if<av::List>()) {
    Series s(l->series);
    std::string out = "[";
    for (size_t i = 0; i < s.len(); ++i) out += text_of(s.impl().get_value_unchecked(i)) + ",";
    return out + "]";
  }
  return any_value_debug(v);
}

Model model_of(const Series& s) {
  Model out;
  const ListColumn& c = downcast_series<ListType>(s);
  for (size_t i = 0; i < c.len(); ++i) {
    std::optional<Series> row = list_row_series(c, i);
    if (!row) {
      out.emplace_back(std::nullopt);
      continue;
    }
    std::vector<std::string> texts;
    for (size_t k = 0; k < row->len(); ++k) texts.push_back(text_of(row->impl().get_value_unchecked(k)));
    out.emplace_back(std::move(texts));
  }
  return out;
}

enum class Inner { Int64, Float64, Boolean, String, Date, ListInt64 };

// One generator drives both the data and the arguments of the operations, so a seed repeats a
// whole run, and an added draw shifts everything drawn after it.
struct Gen {
  std::mt19937_64 rng;
  bool chance(unsigned in) { return rng() % in == 0; }

  // One list's values: 0 to 4 of them, some null.
  Series values(Inner kind) {
    const size_t n = rng() % 5;
    switch (kind) {
      case Inner::Int64:
      case Inner::Date: {
        std::vector<std::optional<int64_t>> v;
        for (size_t i = 0; i < n; ++i) v.push_back(chance(4) ? std::nullopt : std::optional<int64_t>(int64_t(rng() % 2000) - 1000));
        Series s = make_series<Int64Type>("", v);
        if (kind == Inner::Int64) return s;
        return *series_cast(s, DataType::date(), CastMode::NonStrict);
      }
      case Inner::Float64: {
        std::vector<std::optional<double>> v;
        for (size_t i = 0; i < n; ++i) {
          // The conditions are tried in order: a quarter null, a fifth of the rest NaN, otherwise
          // a multiple of 1/8 from 0 to 12.375, which a double holds exactly.
          v.push_back(chance(4) ? std::nullopt : chance(5) ? std::optional<double>(std::nan("")) : double(rng() % 100) / 8);
        }
        return make_series<Float64Type>("", v);
      }
      case Inner::Boolean: {
        std::vector<std::optional<bool>> v;
        for (size_t i = 0; i < n; ++i) v.push_back(chance(4) ? std::nullopt : std::optional<bool>(rng() % 2 == 0));
        return make_series<BooleanType>("", v);
      }
      case Inner::String: {
        // `v` holds views into these strings, so they must stay alive until the Series is built;
        // being static, they do.
        static const std::vector<std::string> words = {"", "a", "bc", "a longer text than a view holds inline"};
        std::vector<std::optional<std::string_view>> v;
        for (size_t i = 0; i < n; ++i) v.push_back(chance(4) ? std::nullopt : std::optional<std::string_view>(words[rng() % words.size()]));
        return make_series<StringType>("", v);
      }
      case Inner::ListInt64:
        // Gives `n` inner lists, some of them null or empty; the recursion stops there because the
        // inner kind is Int64.
        return wrap_column_as_series(column(Inner::Int64, n));
    }
    return make_series<Int64Type>("", {});
  }

  DataType dtype(Inner kind) {
    switch (kind) {
      case Inner::Int64: return DataType::int64();
      case Inner::Float64: return DataType::float64();
      case Inner::Boolean: return DataType::boolean();
      case Inner::String: return DataType::string();
      case Inner::Date: return DataType::date();
      case Inner::ListInt64: return list_of(DataType::int64());
    }
    return DataType::null();
  }

  ListColumn column(Inner kind, size_t rows) {
    // The builder is told the element type up front, so a column in which every row came out null
    // still has the right dtype.
    AnonymousListBuilder b("a", rows, dtype(kind));
    for (size_t i = 0; i < rows; ++i) {
      if (chance(6)) {
        b.push_null_list();
      } else {
        EXPECT_TRUE(b.push_series(values(kind)).has_value());
      }
    }
    return b.finish();
  }

  // Three chunks, then sliced at both ends.
  Series chunked(Inner kind) {
    // The first part has 4 to 9 rows and each appended one 1 to 7, so at least 6 exist before the
    // slice and 4 after it. The test relies on this when it takes remainders by `n`. A last chunk
    // of one row is cut away whole.
    Series s = wrap_column_as_series(column(kind, 4 + rng() % 6));
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(s.make_mut().append(wrap_column_as_series(column(kind, 1 + rng() % 7))).has_value());
    return s.slice(1, s.len() - 2);
  }
};

Model sub(const Model& m, size_t off, size_t len) { return Model(m.begin() + off, m.begin() + off + len); }

TEST(ListModelTest, RowOperationsAgreeWithTheModel) {
  for (Inner kind : {Inner::Int64, Inner::Float64, Inner::Boolean, Inner::String, Inner::Date, Inner::ListInt64}) {
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(fmt::format("inner {} seed {}", int(kind), seed));
      // The factor 31 exceeds the largest kind, 5, so each pair of kind and seed starts from its
      // own number.
      Gen g{std::mt19937_64(seed * 31 + uint64_t(kind))};
      const Series s = g.chunked(kind);
      const Model m = model_of(s);
      const size_t n = m.size();

      // `off` is below n and `len` runs from 0 to n - off, so both empty slices and slices up to
      // the end can occur.
      const size_t off = g.rng() % n, len = g.rng() % (n - off + 1);
      EXPECT_EQ(model_of(s.slice(int64_t(off), len)), sub(m, off, len));
      EXPECT_EQ(model_of(s.rechunk()), m);

      const Series other = g.chunked(kind);
      Model joined = m;
      for (const ModelRow& r : model_of(other)) joined.push_back(r);
      // Works on a copy: `s` is compared with `m` again further down, so an append that wrote
      // through to shared data would show up there.
      Series appended = s;
      ASSERT_OK(appended.make_mut().append(other));
      EXPECT_EQ(model_of(appended), joined);
      Series extended = s;
      ASSERT_OK(extended.extend(other));
      EXPECT_EQ(model_of(extended), joined);

      std::vector<std::optional<bool>> mask;
      Model kept;
      for (size_t i = 0; i < n; ++i) {
        mask.push_back(g.chance(5) ? std::nullopt : std::optional<bool>(g.rng() % 2 == 0));
        // A null in the mask drops the row, as false does.
        if (mask.back().value_or(false)) kept.push_back(m[i]);
      }
      ASSERT_OK_AND_ASSIGN(Series filtered, s.impl().filter(BooleanColumn::from_options("m", mask)));
      EXPECT_EQ(model_of(filtered), kept);

      std::vector<uint32_t> idx;
      Model gathered;
      // n + 3 draws from n rows must repeat at least one row, and they come in no particular
      // order.
      for (size_t i = 0; i < n + 3; ++i) {
        idx.push_back(uint32_t(g.rng() % n));
        gathered.push_back(m[idx.back()]);
      }
      ASSERT_OK_AND_ASSIGN(Series taken, s.impl().gather_by_slice(idx));
      EXPECT_EQ(model_of(taken), gathered);

      // Row i takes row i - p, and rows with no source become null: a shift by 2 leaves rows 0 and
      // 1 null. Shifts by n and by -n - 1 move every row out.
      for (int64_t p : {int64_t(0), int64_t(2), int64_t(-3), int64_t(n), -int64_t(n) - 1}) {
        Model shifted(n, std::nullopt);
        for (size_t i = 0; i < n; ++i) {
          const int64_t from = int64_t(i) - p;
          if (from >= 0 && from < int64_t(n)) shifted[i] = m[size_t(from)];
        }
        EXPECT_EQ(model_of(s.impl().shift(p)), shifted) << p;
      }
      EXPECT_EQ(model_of(s.impl().reverse()), Model(m.rbegin(), m.rend()));

      ASSERT_OK_AND_ASSIGN(Series same, series_cast(s, s.dtype(), CastMode::Strict));
      EXPECT_EQ(model_of(same), m);
      if (kind == Inner::Int64) {
        // The integers lie within -1000 to 999, which Float64 holds exactly, so the round trip
        // loses nothing.
        ASSERT_OK_AND_ASSIGN(Series floats, series_cast(s, list_of(DataType::float64()), CastMode::Strict));
        ASSERT_OK_AND_ASSIGN(Series back, series_cast(floats, s.dtype(), CastMode::Strict));
        EXPECT_EQ(model_of(back), m);
      }

      // Explode, then implode by the row lengths: no null or empty list is left, each became [null].
      ASSERT_OK_AND_ASSIGN(Series flat, series_explode(s));
      AnonymousListBuilder b("a", n, s.dtype().inner());
      Model relisted;
      size_t at = 0;
      for (const ModelRow& r : m) {
        // A null or empty list still takes one row in `flat`, a null. Rows [1, 2], null and []
        // explode to four values, read back as slices of 2, 1 and 1.
        const size_t k = r && !r->empty() ? r->size() : 1;
        ASSERT_OK(b.push_series(flat.slice(int64_t(at), k)));
        at += k;
        relisted.push_back(r && !r->empty() ? *r : std::vector<std::string>{"null"});
      }
      // Shows that no values are left over after the last row.
      EXPECT_EQ(at, flat.len());
      const Series again = wrap_column_as_series(b.finish());
      EXPECT_EQ(again.null_count(), 0u);
      EXPECT_EQ(model_of(again), relisted);
    }
  }
}

}  // namespace
}  // namespace vexil
