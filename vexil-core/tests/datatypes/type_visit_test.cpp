/// Tests of the typed visitor over DataTypes and of the tag lists it is generated from.
#include "vexil-core/datatypes/type_visit.h"

#include <gtest/gtest.h>

#include <optional>

#include "vexil-core/tests/tag_type_lists.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

// The lists partition as the visitors assume.
static_assert(SeriesTags::kSize + TagsWhere<test::IsColumnOnlyTag>::kSize == ColumnTags::kSize);
static_assert(IntegerTags::kSize + FloatTags::kSize == NumericTags::kSize);

constexpr auto kPickTag = []<class T>(std::type_identity<T>) -> Result<DTag> { return T::kTag; };

template <class T>
class TypeVisitTest : public ::testing::Test {};
TYPED_TEST_SUITE(TypeVisitTest, test::ColumnTagTypes, test::TagNames);

// A tag's DataType reaches that tag, and each narrower visitor takes it exactly when the tag is in its list.
TYPED_TEST(TypeVisitTest, EveryTagReachesItselfAndOnlyItsOwnSubsets) {
  using T = TypeParam;
  const DataType dtype = T::dtype();
  ASSERT_OK_AND_ASSIGN(DTag tag, visit_column_tag(dtype, kPickTag));
  EXPECT_EQ(tag, T::kTag);
  EXPECT_EQ(visit_series_tag(dtype, kPickTag).has_value(), SeriesTag<T>);
  EXPECT_EQ(visit_numeric(dtype, kPickTag).has_value(), NumericTag<T>);
  EXPECT_EQ(visit_integer(dtype, kPickTag).has_value(), IntegerTag<T>);
  EXPECT_EQ(visit_float(dtype, kPickTag).has_value(), FloatTag<T>);
  if constexpr (NumericTag<T>) {
    static_assert(std::is_same_v<NumericTagOf<typename T::Native>, T>);
  }
}

TEST(TypeVisitListTest, PhysicalTagsAreAllInTheColumnList) {
  // Every DataType from Boolean to BinaryOffset is held by a ChunkedColumn of its own tag.
  for (int t = static_cast<int>(DTag::Boolean); t <= static_cast<int>(DTag::BinaryOffset); ++t) {
    const DataType dtype{static_cast<DTag>(t)};
    SCOPED_TRACE(dtype.debug());
    ASSERT_OK_AND_ASSIGN(DTag tag, visit_column_tag(dtype, kPickTag));
    EXPECT_EQ(tag, dtype.tag());
  }
}

TEST(TypeVisitListTest, OtherDataTypesTakeTheOtherBranch) {
  const std::vector<DataType> others = {
      DataType::null(),  DataType::date(), DataType::time(), DataType::datetime(TimeUnit::Milliseconds),
      DataType::list(DataType::int32()), DataType::categorical(), DataType::unknown(UnknownKind::integer(1)),
  };
  for (const DataType& dtype : others) {
    SCOPED_TRACE(dtype.debug());
    // A logical type is never taken for its physical column.
    EXPECT_ENGINE_ERROR(InvalidOperation, fmt::format("operation not supported for dtype `{}`", dtype),
                        visit_column_tag(dtype, kPickTag));
    int calls = 0;
    std::optional<DTag> got = visit_numeric(
        dtype, []<class T>(std::type_identity<T>) { return std::optional<DTag>(T::kTag); },
        [&] {
          ++calls;
          return std::nullopt;
        });
    EXPECT_FALSE(got.has_value());
    EXPECT_EQ(calls, 1);
  }
  // A tag outside the visitor's subset takes the other branch as well.
  EXPECT_ENGINE_ERROR(InvalidOperation, "operation not supported for dtype `str`",
                      visit_numeric(DataType::string(), kPickTag));
  EXPECT_ENGINE_ERROR(InvalidOperation, "operation not supported for dtype `u8`",
                      visit_series_tag(DataType::uint8(), kPickTag));
}

TEST(TypeVisitListTest, VoidVisitsRunOneBranch) {
  std::vector<DTag> seen;
  for (const DataType& dtype : {DataType::float32(), DataType::int8(), DataType::boolean()}) {
    visit_float(
        dtype, [&]<class T>(std::type_identity<T>) { seen.push_back(T::kTag); },
        [&] { seen.push_back(DTag::Null); });
  }
  EXPECT_EQ(seen, (std::vector<DTag>{DTag::Float32, DTag::Null, DTag::Null}));
}

}  // namespace
}  // namespace vexil
