/// Arrow data types: physical kinds, storage types, null-only test, extension lookup, equality and debug texts.
#include <gtest/gtest.h>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

using T = ArrowDataType;

// Child field under the usual name "item", so the tests can vary just its type and nullability.
Field item(T t, bool nullable = true) { return Field("item", std::move(t), nullable); }

TEST(ArrowDataType, TagsFollowTheFixedOrder) {
  // Tags are compared as plain numbers, so inserting or moving an alternative in the variant
  // breaks these checks.
  EXPECT_EQ(static_cast<int>(T::null().tag()), 0);
  EXPECT_EQ(static_cast<int>(T::timestamp(TimeUnit::Second).tag()), 14);
  EXPECT_EQ(static_cast<int>(T::dictionary(IntegerType::Int8, T::utf8(), false).tag()), 31);
  EXPECT_EQ(static_cast<int>(T::unknown().tag()), 37);
  EXPECT_EQ(static_cast<int>(T::union_(UnionType{}).tag()), 38);
  EXPECT_EQ(std::variant_size_v<T::Variant>, 39u);
  // The nine integer kinds sit at tags 2 to 10 in enum order, so the tag is the kind's number plus
  // 2.
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(static_cast<int>(T::from_integer_type(IntegerType(k)).tag()), k + 2);
  }
}

TEST(ArrowDataType, PhysicalKinds) {
  using P = PrimitiveType;
  // Several logical types share one physical kind. A dictionary reports its key type and not its
  // value type, and nested extensions are unwrapped until a real type appears, here Date32, which
  // is stored as Int32.
  const std::pair<T, PhysicalKind> cases[] = {
      {T::date32(), PhysicalKind::primitive(P::Int32)},
      {T::time32(TimeUnit::Millisecond), PhysicalKind::primitive(P::Int32)},
      {T::interval(IntervalUnit::YearMonth), PhysicalKind::primitive(P::Int32)},
      {T::timestamp(TimeUnit::Second, NameStr("UTC")), PhysicalKind::primitive(P::Int64)},
      {T::date64(), PhysicalKind::primitive(P::Int64)},
      {T::time64(TimeUnit::Nanosecond), PhysicalKind::primitive(P::Int64)},
      {T::duration(TimeUnit::Microsecond), PhysicalKind::primitive(P::Int64)},
      {T::interval(IntervalUnit::DayTime), PhysicalKind::primitive(P::DaysMs)},
      {T::decimal(38, 4), PhysicalKind::primitive(P::Int128)},
      {T::decimal256(76, 0), PhysicalKind::primitive(P::Int256)},
      {T::dictionary(IntegerType::UInt16, T::utf8(), false), PhysicalKind::dictionary(IntegerType::UInt16)},
      {T::extension(ExtensionType{"a", T::extension(ExtensionType{"b", T::date32(), std::nullopt}), std::nullopt}),
       PhysicalKind::primitive(P::Int32)},
      {T::utf8_view(), PhysicalKind{PhysicalType::Utf8View}},
  };
  for (const auto& [t, k] : cases) EXPECT_EQ(t.to_physical_type(), k) << t.debug();
  EXPECT_TRUE(eq_primitive(T::int32().to_physical_type(), P::Int32));
  // A dictionary with Int32 keys is still a dictionary and must not pass for a primitive Int32.
  EXPECT_FALSE(eq_primitive(PhysicalKind::dictionary(IntegerType::Int32), P::Int32));
  // Unknown has no physical kind to return, so asking for one panics.
  EXPECT_PANIC("not implemented", T::unknown().to_physical_type());
}

TEST(ArrowDataType, StorageTypesAndNullOnly) {
  FieldMetadataRef meta = std::make_shared<FieldMetadata>(FieldMetadata{{"k", "v"}});
  T ll = T::large_list(Field("item", T::timestamp(TimeUnit::Millisecond), false, meta));
  // Conversion reaches into the list's child: the timestamp becomes Int64 while the field keeps
  // its name, nullability and metadata.
  T want = T::large_list(Field("item", T::int64(), false, meta));
  EXPECT_EQ(arrow_dtype_to_storage_type(ll), want);
  // A dictionary is reduced to its key type, and the Utf8 values play no part.
  EXPECT_EQ(arrow_dtype_to_storage_type(T::dictionary(IntegerType::Int128, T::utf8(), true)), T::int128());
  // The storage type is Int64 here, although the physical kind of the same interval is DaysMs.
  EXPECT_EQ(arrow_dtype_to_storage_type(T::interval(IntervalUnit::DayTime)), T::int64());
  // Decimals come back unchanged, with precision and scale intact.
  EXPECT_EQ(arrow_dtype_to_storage_type(T::decimal(10, 2)), T::decimal(10, 2));
  EXPECT_PANIC("not implemented", arrow_dtype_to_storage_type(T::map(item(T::int8()), false)));

  EXPECT_TRUE(is_null_only_type(T::null()));
  EXPECT_TRUE(is_null_only_type(T::large_list(item(T::null()))));
  // The test looks through large lists but not through plain lists, so the same null child gives a
  // different answer.
  EXPECT_FALSE(is_null_only_type(T::list(item(T::null()))));
  // The check recurses: a fixed-size list of large lists of nulls still counts as null-only.
  EXPECT_TRUE(is_null_only_type(fixed_size_list_type_of(T::large_list(item(T::null())), 2, true)));
  // One field of another type is enough to fail a struct, while a struct without fields passes
  // because nothing contradicts it.
  EXPECT_FALSE(is_null_only_type(T::struct_({Field("a", T::null(), true), Field("b", T::int8(), true)})));
  EXPECT_TRUE(is_null_only_type(T::struct_({})));
}

TEST(ArrowDataType, ExtensionFromMetadata) {
  FieldMetadata only_meta{{NameStr(kExtensionMetadataKey), "m"}};
  // The name key is what marks an extension; metadata alone gives no result, whereas a name
  // without metadata does.
  EXPECT_FALSE(extension_from_metadata(only_meta).has_value());
  FieldMetadata only_name{{NameStr(kExtensionNameKey), "ext"}};
  auto info = extension_from_metadata(only_name);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "ext");
  EXPECT_FALSE(info->metadata.has_value());
}

TEST(ArrowDataType, StructuralEquality) {
  // A timestamp without a time zone differs from one in UTC.
  EXPECT_NE(T::timestamp(TimeUnit::Millisecond), T::timestamp(TimeUnit::Millisecond, NameStr("UTC")));
  EXPECT_EQ(T::timestamp(TimeUnit::Millisecond), T::timestamp(TimeUnit::Millisecond));
  EXPECT_NE(T::list(item(T::int32(), true)), T::list(item(T::int32(), false)));
  EXPECT_NE(T::list(Field("item", T::int32(), true)), T::list(Field("x", T::int32(), true)));
  Field a("a", T::int8(), true), b("b", T::int8(), true);
  // Field order is part of a struct's identity, even when the same fields are present.
  EXPECT_NE(T::struct_({a, b}), T::struct_({b, a}));
  // Missing ids and explicit ids are different types, even for a single field with id 0.
  EXPECT_NE(T::union_(UnionType{{a}, std::nullopt, UnionMode::Dense}),
            T::union_(UnionType{{a}, std::vector<int32_t>{0}, UnionMode::Dense}));
  EXPECT_NE(T::union_(UnionType{{a}, std::nullopt, UnionMode::Dense}),
            T::union_(UnionType{{a}, std::nullopt, UnionMode::Sparse}));
  // Deep dictionaries compare to any depth.
  T d1 = T::dictionary(IntegerType::Int8, T::dictionary(IntegerType::Int8, T::utf8(), false), false);
  // Differs from d1 only in the innermost value type, so a comparison that stopped at the outer
  // dictionary would call them equal.
  T d2 = T::dictionary(IntegerType::Int8, T::dictionary(IntegerType::Int8, T::large_utf8(), false), false);
  EXPECT_NE(d1, d2);
  EXPECT_EQ(d1, T(d1));

  auto m1 = std::make_shared<FieldMetadata>(FieldMetadata{{"k", "v"}});
  auto m2 = std::make_shared<FieldMetadata>(FieldMetadata{{"k", "v"}});
  // The two maps are separate objects with the same entries, so metadata is compared by content
  // and not by address.
  EXPECT_EQ(Field("x", T::int8(), true, m1), Field("x", T::int8(), true, m2));
  // An empty metadata map is not the same as having no metadata.
  EXPECT_NE(Field("x", T::int8(), true, std::make_shared<FieldMetadata>()), Field("x", T::int8(), true));

  // Copies are deep but share metadata.
  Field f("x", T::list(item(T::int8())), true, m1);
  Field g = f;
  EXPECT_EQ(g.metadata.get(), f.metadata.get());
  // The child types are separate objects, so the copy does not point into the original.
  EXPECT_NE(&g.dtype.child(), &f.dtype.child());
  // Resetting the original must leave the copy's metadata alive, since both share ownership of the
  // map.
  f = Field();
  EXPECT_EQ(g.metadata->at("k"), "v");
}

TEST(ArrowDataType, DebugTexts) {
  // Optional parts print as None or Some(...), and quotes inside a name are escaped, as the time
  // zone with an embedded "X" shows.
  const std::pair<T, std::string> cases[] = {
      {T::int32(), "Int32"},
      {T::large_utf8(), "LargeUtf8"},
      {T::time32(TimeUnit::Second), "Time32(Second)"},
      {T::interval(IntervalUnit::DayTime), "Interval(DayTime)"},
      {T::fixed_size_binary(16), "FixedSizeBinary(16)"},
      {T::decimal(10, 2), "Decimal(10, 2)"},
      {T::dictionary(IntegerType::UInt32, T::utf8(), false), "Dictionary(UInt32, Utf8, false)"},
      {T::timestamp(TimeUnit::Millisecond), "Timestamp(Millisecond, None)"},
      {T::timestamp(TimeUnit::Second, NameStr("Europe/\"X\"")), "Timestamp(Second, Some(\"Europe/\\\"X\\\"\"))"},
      {T::large_list_of(T::int64()),
       "LargeList(Field { name: \"item\", dtype: Int64, is_nullable: true, metadata: None })"},
      {T::fixed_size_list(item(T::boolean(), false), 3),
       "FixedSizeList(Field { name: \"item\", dtype: Boolean, is_nullable: false, metadata: None }, 3)"},
      {T::extension(ExtensionType{"e", T::int8(), NameStr("m")}),
       "Extension(ExtensionType { name: \"e\", inner: Int8, metadata: Some(\"m\") })"},
      {T::union_(UnionType{{}, std::vector<int32_t>{1, 2}, UnionMode::Dense}),
       "Union(UnionType { fields: [], ids: Some([1, 2]), mode: Dense })"},
  };
  for (const auto& [t, text] : cases) EXPECT_EQ(t.debug(), text);
  auto meta = std::make_shared<FieldMetadata>(FieldMetadata{{"a", "1"}, {"b", "2"}});
  EXPECT_EQ(Field("x", T::null(), true, meta).debug(),
            "Field { name: \"x\", dtype: Null, is_nullable: true, metadata: Some({\"a\": \"1\", \"b\": \"2\"}) }");
}

TEST(DatatypesTest, DefaultTypeOfEachPrimitiveKind) {
  using P = PrimitiveType;
  // Many logical types can share a primitive kind, so one is picked as the default: Int256 maps to
  // Decimal256(32, 32), and the interval kinds map back to their intervals.
  const std::pair<P, T> cases[] = {
      {P::Int8, T::int8()},       {P::Int128, T::int128()},
      {P::Int256, T::decimal256(32, 32)},
      {P::UInt64, T::uint64()},   {P::Float16, T::float16()},
      {P::DaysMs, T::interval(IntervalUnit::DayTime)},
      {P::MonthDayNano, T::interval(IntervalUnit::MonthDayNano)},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(T::from_primitive(kind), want) << int(kind);
  // UInt128 has no default logical type, so the lookup panics instead of choosing a near match.
  EXPECT_PANIC("not implemented", T::from_primitive(P::UInt128));
}

}  // namespace
}  // namespace vexil::arrow
