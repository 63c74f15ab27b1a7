/// The FillNull body: its early exit, the local-category path, the general path over every Column
/// kind.
#include "vexil-plan/dsl/function_expr/fill_null.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/partitioned.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-core/series/downcast.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using Ints = std::vector<std::optional<int64_t>>;
using Texts = std::vector<std::optional<std::string>>;
const std::nullopt_t N = std::nullopt;

Column ints(const Ints& v, std::string_view name = "x") {
  return Column(wrap_column_as_series(Int64Column::from_options(NameStr(name), v)));
}
StringColumn strings(const std::vector<std::optional<std::string_view>>& v) {
  return StringColumn::from_options(NameStr("x"), v);
}
Column text(std::string_view t) { return Column(wrap_column_as_series(strings({t}))); }
Ints rows(const Column& c) {
  return downcast_series<Int64Type>(c.materialized_series()).to_options();
}
Texts cat_texts(const Column& c) {
  Texts out;
  Result<Column> s = column_cast(c, DataType::string());
  EXPECT_TRUE(s.has_value());
  if (!s) return out;
  for (const auto& v : downcast_series<StringType>(s->materialized_series()).to_options()) {
    out.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
  }
  return out;
}

Result<Column> fill(const Column& input, const Column& value) {
  const Column args[] = {input, value};
  return fill_null_columns(args);
}

TEST(FillNullColumnsTest, GeneralPathOverEveryColumnKind) {
  ASSERT_OK_AND_ASSIGN(Column zeros, fill(ints({1, N, 3, N}), ints({0}, "f")));
  EXPECT_EQ(rows(zeros), (Ints{1, 0, 3, 0}));
  EXPECT_EQ(zeros.name(), "x");
  // Without nulls the fill is not looked at, whatever its type or length.
  const Column full = ints({1, 2});
  ASSERT_OK_AND_ASSIGN(Column same, fill(full, text("zz")));
  EXPECT_TRUE(same.materialized_series().same_object(full.materialized_series()));
  // A null Scalar takes the fill's rows under its own name.
  const Column nulls(ScalarColumn(NameStr("s"), Scalar::null(DataType::int64()), 3));
  ASSERT_OK_AND_ASSIGN(Column from_scalar, fill(nulls, ints({4, 5, 6}, "f")));
  EXPECT_EQ(rows(from_scalar), (Ints{4, 5, 6}));
  EXPECT_EQ(from_scalar.name(), "s");
  const Column parts(PartitionedColumn(
      NameStr("p"), wrap_column_as_series(Int64Column::from_options(NameStr(""), Ints{7, N})),
      std::make_shared<const std::vector<uint32_t>>(std::vector<uint32_t>{2, 4})));
  ASSERT_OK_AND_ASSIGN(Column from_parts, fill(parts, ints({0}, "f")));
  EXPECT_EQ(rows(from_parts), (Ints{7, 7, 0, 0}));
  // A fill of another length is the row choice's refusal.
  EXPECT_FALSE(fill(ints({1, N, 3}), ints({1, 2}, "f")).has_value());
}

TEST(FillNullColumnsTest, LocalCategoricalKeepsItsMapForAnExistingCategory) {
  const Column cat(wrap_column_as_series(
      string_column_to_categorical(strings({"a", N, "b", N}), CategoryOrder::Physical)));
  const CategoryMapRef map = cat.dtype().category_map();
  ASSERT_TRUE(map && map->is_local());
  ASSERT_OK_AND_ASSIGN(Column kept, fill(cat, text("b")));
  EXPECT_EQ(kept.dtype().category_map(), map);
  EXPECT_EQ(cat_texts(kept), (Texts{"a", "b", "b", "b"}));
  // A text outside the map goes through the general path.
  Result<Column> other = fill(cat, text("c"));
  if (other) {
    EXPECT_EQ(cat_texts(*other), (Texts{"a", "c", "b", "c"}));
  } else {
    ADD_FAILURE() << other.error().display();
  }
  // A fill without a text takes the general path too, whose type check answers.
  EXPECT_FALSE(fill(cat, ints({1}, "f")).has_value());
}

}  // namespace
}  // namespace vexil::plan
