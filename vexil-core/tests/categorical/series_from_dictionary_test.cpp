// Dictionary arrays into Series: every key type, the metadata that decides Categorical or Enum, values of
// other types, nulls in keys and values, repeated values and several chunks; with the cache disabled and held.
#include <functional>
#include <memory>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-core/tests/categorical/categorical_test_util.h"

namespace vexil::test {
namespace {

using arrow::ArrowDataType;
using arrow::IntegerType;
using Keys = std::vector<std::optional<int64_t>>;

arrow::ArrayRef texts_array(const Texts& texts) {
  arrow::Utf8ViewBuilder b;
  for (const auto& t : texts) t ? b.push_value(std::string_view(*t)) : b.push_null();
  return std::make_unique<arrow::Utf8ViewArray>(std::move(b).finish());
}

template <class K>
arrow::ArrayRef dictionary_of(const Keys& keys, arrow::ArrayRef values) {
  std::vector<std::optional<K>> k;
  for (const auto& v : keys) k.push_back(v ? std::optional<K>(K(*v)) : std::nullopt);
  auto key_array = arrow::PrimitiveArray<K>::from_options(k);
  ArrowDataType dtype = ArrowDataType::dictionary(arrow::DictionaryKeyTraits<K>::kIntegerType, values->dtype(), false);
  auto d = arrow::DictionaryArray<K>::try_new(std::move(dtype), std::move(key_array), std::move(values));
  EXPECT_TRUE(d.has_value());
  return std::make_unique<arrow::DictionaryArray<K>>(std::move(*d));
}

// A dictionary chunk whose key type is chosen at run time.
arrow::ArrayRef dictionary(IntegerType key, const Keys& keys, arrow::ArrayRef values) {
  return arrow::visit_dictionary_key(key, [&]<class K>(std::type_identity<K>) { return dictionary_of<K>(keys, values->boxed_clone()); });
}

arrow::FieldMetadataRef metadata(std::vector<std::pair<std::string, std::string>> entries) {
  auto m = std::make_shared<arrow::FieldMetadata>();
  for (auto& [k, v] : entries) m->insert_or_assign(NameStr(k), NameStr(v));
  return m;
}

class SeriesFromDictionary : public CacheModes {};

TEST_P(SeriesFromDictionary, KeyTypesMetadataAndValues) {
  const Texts ab = {"a", "b"};
  struct Case {
    std::string what;
    std::function<ChunkVec()> chunks;
    arrow::FieldMetadataRef meta;
    // Expected: the error text, or the type tag with the rows' texts.
    std::string error;
    DTag tag = DTag::Categorical;
    CategoryOrder order = CategoryOrder::Physical;
    Texts rows;
    std::vector<std::string> enum_categories = {};
  };
  std::vector<Case> cases;
  for (IntegerType key : {IntegerType::Int8, IntegerType::Int16, IntegerType::Int32, IntegerType::Int64,
                          IntegerType::UInt8, IntegerType::UInt16, IntegerType::UInt32}) {
    cases.push_back({fmt::format("key {}", int(key)),
                     [=] {
                       ChunkVec c;
                       c.push_back(dictionary(key, {0, 1, {}, 0}, texts_array(ab)));
                       return c;
                     },
                     nullptr, "", DTag::Categorical, CategoryOrder::Physical, {"a", "b", {}, "a"}});
  }
  for (IntegerType key : {IntegerType::UInt64, IntegerType::Int128}) {
    cases.push_back({fmt::format("refused key {}", int(key)),
                     [=] {
                       ChunkVec c;
                       c.push_back(dictionary(key, {0, 1}, texts_array(ab)));
                       return c;
                     },
                     nullptr, "dictionaries with unsigned 64-bit keys are not supported", DTag::Null, CategoryOrder::Physical, {}});
  }
  const auto one = [](Keys keys, Texts values) {
    return [=] {
      ChunkVec c;
      c.push_back(dictionary(IntegerType::Int8, keys, texts_array(values)));
      return c;
    };
  };
  cases.push_back({"lexical", one({1, 0}, ab), metadata({{"_VX_CATEGORICAL", "lexical"}}), "", DTag::Categorical,
                   CategoryOrder::Lexical, {"b", "a"}});
  cases.push_back({"other order text", one({1, 0}, ab), metadata({{"_VX_CATEGORICAL", "physical"}}), "",
                   DTag::Categorical, CategoryOrder::Physical, {"b", "a"}});
  // The declared categories keep their order and the unused ones; the values are placed among them.
  cases.push_back({"enum", one({1, 0, {}}, ab), metadata({{"_VX_ENUM_VALUES", encode_enum_categories({"b", "c", "a"})}}),
                   "", DTag::Enum, CategoryOrder::Physical, {"b", "a", {}}, {"b", "c", "a"}});
  cases.push_back({"enum without declared categories", one({1, 0}, ab), metadata({{"_VX_ENUM_VALUES", ""}}), "",
                   DTag::Enum, CategoryOrder::Physical, {"b", "a"}, {"a", "b"}});
  cases.push_back({"enum value outside its categories", one({1, 0}, ab),
                   metadata({{"_VX_ENUM_VALUES", encode_enum_categories({"a"})}}),
                   "cannot append 'b' to enum without that variant", DTag::Null, CategoryOrder::Physical, {}});
  cases.push_back({"key at a null value", one({0, 1, 2, 1}, {"a", {}, "c"}), nullptr, "", DTag::Categorical,
                   CategoryOrder::Physical, {"a", {}, "c", {}}});
  cases.push_back({"repeated values", one({0, 1, 2, 3}, {"a", "b", "a", "b"}), nullptr, "", DTag::Categorical,
                   CategoryOrder::Physical, {"a", "b", "a", "b"}});
  cases.push_back({"two chunks, an empty one, repeated values",
                   [=] {
                     ChunkVec c;
                     c.push_back(dictionary(IntegerType::Int8, {0, 1, 1}, texts_array({"x", "y"})));
                     c.push_back(dictionary(IntegerType::Int8, {}, texts_array({"q"})));
                     c.push_back(dictionary(IntegerType::Int8, {1, {}, 0, 2}, texts_array({"y", "z", "x"})));
                     return c;
                   },
                   nullptr, "", DTag::Categorical, CategoryOrder::Physical, {"x", "y", "y", "z", {}, "y", "x"}});
  cases.push_back({"null values only", one({0, {}}, {{}}), nullptr, "", DTag::Categorical, CategoryOrder::Physical,
                   {{}, {}}});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    arrow::Field field(NameStr("col"), c.chunks()[0]->dtype(), true, c.meta);
    Result<Series> s = series_from_arrow_field_chunks(field, c.chunks());
    if (!c.error.empty()) {
      ASSERT_FALSE(s.has_value());
      EXPECT_EQ(s.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(s.has_value()) << s.error().debug();
    EXPECT_EQ(s->name().view(), "col");
    ASSERT_EQ(s->dtype().tag(), c.tag);
    EXPECT_EQ(s->dtype().category_order(), c.order);
    EXPECT_EQ(cat_texts(*s), c.rows);
    // One code per text: the categories are distinct and hold every text present (or are the declared ones).
    const CategoryMap& map = *s->dtype().category_map();
    std::vector<std::string> categories = map_texts(map);
    if (c.tag == DTag::Enum) {
      EXPECT_EQ(categories, c.enum_categories);
    } else {
      std::sort(categories.begin(), categories.end());
      EXPECT_EQ(std::adjacent_find(categories.begin(), categories.end()), categories.end());
      for (const auto& r : c.rows) {
        if (r) {
          EXPECT_TRUE(std::binary_search(categories.begin(), categories.end(), *r)) << *r;
        }
      }
      EXPECT_EQ(map.is_global(), cached());
    }
  }
}

TEST_P(SeriesFromDictionary, OtherValuesAreLookedUp) {
  auto values = std::make_unique<arrow::PrimitiveArray<double>>(
      arrow::PrimitiveArray<double>::from_options(std::vector<std::optional<double>>{1.5, std::nullopt, -2.0}));
  ChunkVec chunks;
  chunks.push_back(dictionary_of<int32_t>({2, 0, {}, 1, 2}, std::move(values)));
  ASSERT_OK_AND_ASSIGN(Series s, series_try_from_arrow_chunks("f", std::move(chunks)));
  EXPECT_EQ(s.dtype(), DataType::float64());
  EXPECT_EQ(s.name().view(), "f");
  EXPECT_EQ(downcast_series<Float64Type>(s).to_options(),
            (std::vector<std::optional<double>>{-2.0, 1.5, std::nullopt, std::nullopt, -2.0}));
}

TEST_P(SeriesFromDictionary, PhysicalChunksCarryTheCategoricalType) {
  ChunkVec chunks;
  chunks.push_back(dictionary_of<int16_t>({1, 1, 0}, texts_array({"p", "q"})));
  ASSERT_OK_AND_ASSIGN(auto physical, arrow_chunks_to_physical(std::move(chunks), nullptr));
  EXPECT_TRUE(physical.second.is(DTag::Categorical));
  ASSERT_EQ(physical.first.size(), 1u);
  EXPECT_EQ(physical.first[0]->dtype(), ArrowDataType::uint32());
}

INSTANTIATE_TEST_SUITE_P(Modes, SeriesFromDictionary, ::testing::Bool(), cache_mode_name);

}  // namespace
}  // namespace vexil::test
