/// GoogleTest typed-test lists over the column tags, generated from the tag lists of type_tags.h.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vexil-core/datatypes/type_visit.h"

namespace vexil::test {

template <class T>
struct IsColumnOnlyTag : std::bool_constant<!SeriesTag<T>> {};

/// Every column tag, and the subsets the visitors cover, as `TYPED_TEST_SUITE` lists.
using ColumnTagTypes = TagListAs<::testing::Types, ColumnTags>;
using SeriesTagTypes = TagListAs<::testing::Types, SeriesTags>;
using ColumnOnlyTagTypes = TagListAs<::testing::Types, TagsWhere<IsColumnOnlyTag>>;
using NumericTagTypes = TagListAs<::testing::Types, NumericTags>;
using IntegerTagTypes = TagListAs<::testing::Types, IntegerTags>;
using FloatTagTypes = TagListAs<::testing::Types, FloatTags>;

/// Names typed-test instances after the tag's DataType ("Int32", "String", ...).
struct TagNames {
  template <class T>
  static std::string GetName(int) {
    return std::string(dtag_name(T::kTag));
  }
};

}  // namespace vexil::test
