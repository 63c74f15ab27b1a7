/// ArrowDataType (39 logical types in a fixed tag order), the Arrow Field with shared metadata, and type functions.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-arrow/datatypes/physical_type.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::arrow {

struct Field;
struct ExtensionType;
struct UnionType;
class ArrowDataType;

/// A deep-copying owning pointer (never null once built): the boxed payloads of nested types.
template <class T>
class Box {
 public:
  explicit Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  const T& operator*() const { return *p_; }
  const T* operator->() const { return p_.get(); }
  T& get_mut() { return *p_; }

 private:
  std::unique_ptr<T> p_;
};

/// Field metadata: keys ordered by their bytes, unique; shared immutably between fields.
using FieldMetadata = std::map<NameStr, NameStr, std::less<>>;
using FieldMetadataRef = std::shared_ptr<const FieldMetadata>;

/// Metadata keys that carry Arrow extension information.
inline constexpr std::string_view kExtensionNameKey = "ARROW:extension:name";
inline constexpr std::string_view kExtensionMetadataKey = "ARROW:extension:metadata";

/// Tags of ArrowDataType, in their fixed order (the variant index).
enum class ArrowTypeTag : uint8_t {
  Null = 0, Boolean, Int8, Int16, Int32, Int64, Int128, UInt8, UInt16, UInt32, UInt64, Float16, Float32, Float64,
  Timestamp, Date32, Date64, Time32, Time64, Duration, Interval, Binary, FixedSizeBinary, LargeBinary, Utf8,
  LargeUtf8, List, FixedSizeList, LargeList, Struct, Map, Dictionary, Decimal, Decimal256, Extension, BinaryView,
  Utf8View, Unknown, Union
};

/// Payload records of the variants, in tag order (declaration order of members is the debug order).
namespace adt {
struct Null {}; struct Boolean {}; struct Int8 {}; struct Int16 {}; struct Int32 {}; struct Int64 {};
struct Int128 {}; struct UInt8 {}; struct UInt16 {}; struct UInt32 {}; struct UInt64 {}; struct Float16 {};
struct Float32 {}; struct Float64 {};
struct Timestamp { TimeUnit unit; std::optional<NameStr> tz; };
struct Date32 {}; struct Date64 {};
struct Time32 { TimeUnit unit; }; struct Time64 { TimeUnit unit; }; struct Duration { TimeUnit unit; };
struct Interval { IntervalUnit unit; };
struct Binary {}; struct FixedSizeBinary { size_t size; }; struct LargeBinary {}; struct Utf8 {}; struct LargeUtf8 {};
struct List { Box<Field> field; }; struct FixedSizeList { Box<Field> field; size_t size; };
struct LargeList { Box<Field> field; }; struct Struct { std::vector<Field> fields; };
struct Map { Box<Field> field; bool keys_sorted; };
struct Dictionary { IntegerType key; Box<ArrowDataType> values; bool sorted; };
struct Decimal { size_t precision; size_t scale; }; struct Decimal256 { size_t precision; size_t scale; };
struct Extension { Box<ExtensionType> ext; };
struct BinaryView {}; struct Utf8View {}; struct Unknown {};
struct Union { Box<UnionType> u; };
}  // namespace adt

/// The logical type of an Arrow array. A value type: copies are deep except for shared field metadata. Immutable
/// once built; safe to read and copy from any thread. Accessors of a variant's payload panic on another variant.
class ArrowDataType {
 public:
  using Variant = std::variant<adt::Null, adt::Boolean, adt::Int8, adt::Int16, adt::Int32, adt::Int64,
      adt::Int128, adt::UInt8, adt::UInt16, adt::UInt32, adt::UInt64, adt::Float16, adt::Float32, adt::Float64,
      adt::Timestamp, adt::Date32, adt::Date64, adt::Time32, adt::Time64, adt::Duration, adt::Interval,
      adt::Binary, adt::FixedSizeBinary, adt::LargeBinary, adt::Utf8, adt::LargeUtf8, adt::List,
      adt::FixedSizeList, adt::LargeList, adt::Struct, adt::Map, adt::Dictionary, adt::Decimal, adt::Decimal256,
      adt::Extension, adt::BinaryView, adt::Utf8View, adt::Unknown, adt::Union>;

  /// The Null type.
  ArrowDataType();
  template <class P, class = std::enable_if_t<std::is_constructible_v<Variant, P&&>>>
  ArrowDataType(P&& payload) : v_(std::forward<P>(payload)) {}  // NOLINT: a payload record is a type
  ArrowDataType(const ArrowDataType&);
  ArrowDataType(ArrowDataType&&) noexcept;
  ArrowDataType& operator=(const ArrowDataType&);
  ArrowDataType& operator=(ArrowDataType&&) noexcept;
  ~ArrowDataType();

  static ArrowDataType null() { return adt::Null{}; }
  static ArrowDataType boolean() { return adt::Boolean{}; }
  static ArrowDataType int8() { return adt::Int8{}; }
  static ArrowDataType int16() { return adt::Int16{}; }
  static ArrowDataType int32() { return adt::Int32{}; }
  static ArrowDataType int64() { return adt::Int64{}; }
  static ArrowDataType int128() { return adt::Int128{}; }
  static ArrowDataType uint8() { return adt::UInt8{}; }
  static ArrowDataType uint16() { return adt::UInt16{}; }
  static ArrowDataType uint32() { return adt::UInt32{}; }
  static ArrowDataType uint64() { return adt::UInt64{}; }
  static ArrowDataType float16() { return adt::Float16{}; }
  static ArrowDataType float32() { return adt::Float32{}; }
  static ArrowDataType float64() { return adt::Float64{}; }
  static ArrowDataType timestamp(TimeUnit u, std::optional<NameStr> tz = std::nullopt);
  static ArrowDataType date32() { return adt::Date32{}; }
  static ArrowDataType date64() { return adt::Date64{}; }
  static ArrowDataType time32(TimeUnit u) { return adt::Time32{u}; }
  static ArrowDataType time64(TimeUnit u) { return adt::Time64{u}; }
  static ArrowDataType duration(TimeUnit u) { return adt::Duration{u}; }
  static ArrowDataType interval(IntervalUnit u) { return adt::Interval{u}; }
  static ArrowDataType binary() { return adt::Binary{}; }
  static ArrowDataType fixed_size_binary(size_t size) { return adt::FixedSizeBinary{size}; }
  static ArrowDataType large_binary() { return adt::LargeBinary{}; }
  static ArrowDataType utf8() { return adt::Utf8{}; }
  static ArrowDataType large_utf8() { return adt::LargeUtf8{}; }
  static ArrowDataType list(Field child);
  static ArrowDataType fixed_size_list(Field child, size_t size);
  static ArrowDataType large_list(Field child);
  /// A LargeList whose child is a nullable field "item" of `inner`.
  static ArrowDataType large_list_of(ArrowDataType inner);
  static ArrowDataType list_of(ArrowDataType inner);
  static ArrowDataType struct_(std::vector<Field> fields);
  static ArrowDataType map(Field entries, bool keys_sorted);
  static ArrowDataType dictionary(IntegerType key, ArrowDataType values, bool sorted);
  static ArrowDataType decimal(size_t precision, size_t scale) { return adt::Decimal{precision, scale}; }
  static ArrowDataType decimal256(size_t precision, size_t scale) { return adt::Decimal256{precision, scale}; }
  static ArrowDataType extension(ExtensionType ext);
  static ArrowDataType binary_view() { return adt::BinaryView{}; }
  static ArrowDataType utf8_view() { return adt::Utf8View{}; }
  static ArrowDataType unknown() { return adt::Unknown{}; }
  static ArrowDataType union_(UnionType u);
  /// Returns the integer type of tag k + 2 for key type k.
  static ArrowDataType from_integer_type(IntegerType k);
  /// Returns the default type of a primitive element kind (Int8..Float64, Int128; Interval(DayTime) for
  /// DaysMs, Interval(MonthDayNano), Decimal256(32, 32) for Int256); panics "not implemented" for UInt128.
  static ArrowDataType from_primitive(PrimitiveType p);

  ArrowTypeTag tag() const { return ArrowTypeTag(v_.index()); }
  bool is(ArrowTypeTag t) const { return tag() == t; }
  const Variant& variant() const { return v_; }
  template <class P>
  const P* get_if() const { return std::get_if<P>(&v_); }

  /// Unit of Timestamp, Time32, Time64, Duration.
  TimeUnit time_unit() const;
  /// Time zone of Timestamp.
  const std::optional<NameStr>& timezone() const;
  IntervalUnit interval_unit() const;
  /// Byte width of FixedSizeBinary or width of FixedSizeList.
  size_t fixed_size() const;
  /// Child field of List, FixedSizeList, LargeList and Map (the entries).
  const Field& child() const;
  /// Fields of Struct (or of Union).
  const std::vector<Field>& fields() const;
  bool map_keys_sorted() const;
  IntegerType dictionary_key() const;
  const ArrowDataType& dictionary_values() const;
  bool dictionary_sorted() const;
  size_t precision() const;
  size_t scale() const;
  const ExtensionType& extension_type() const;
  const UnionType& union_type() const;

  /// Returns the memory layout; panics "not implemented" for Unknown. Extension layers are looked through.
  PhysicalKind to_physical_type() const;
  /// Returns the type inside every Extension layer (no allocation).
  const ArrowDataType& strip_extension() const;
  /// Returns the debug text ("Int32", "Timestamp(Millisecond, None)", "Dictionary(UInt32, Utf8, false)").
  std::string debug() const;

  friend bool operator==(const ArrowDataType& a, const ArrowDataType& b);

 private:
  Variant v_;
};

/// The Arrow-layer field: a named, typed, nullable description of a column or a child, with shared metadata.
struct Field {
  NameStr name;
  ArrowDataType dtype;
  bool is_nullable = true;
  FieldMetadataRef metadata;

  Field() = default;
  Field(NameStr name, ArrowDataType dtype, bool is_nullable, FieldMetadataRef metadata = nullptr)
      : name(std::move(name)), dtype(std::move(dtype)), is_nullable(is_nullable), metadata(std::move(metadata)) {}

  /// Returns `Field { name: "a", dtype: Int64, is_nullable: true, metadata: None }`.
  std::string debug() const;
  friend bool operator==(const Field& a, const Field& b);
};

/// An extension type: its name, storage type and optional serialised metadata.
struct ExtensionType {
  NameStr name;
  ArrowDataType inner;
  std::optional<NameStr> metadata;
  std::string debug() const;
  friend bool operator==(const ExtensionType& a, const ExtensionType& b);
};

/// A union's children, optional type ids and mode.
struct UnionType {
  std::vector<Field> fields;
  std::optional<std::vector<int32_t>> ids;
  UnionMode mode = UnionMode::Sparse;
  std::string debug() const;
  friend bool operator==(const UnionType& a, const UnionType& b);
};

/// Returns true when both lists have the same length and equal fields in order.
bool fields_eq(const std::vector<Field>& a, const std::vector<Field>& b);
/// Returns true when both are absent, share one block, or hold the same entries.
bool metadata_eq(const FieldMetadataRef& a, const FieldMetadataRef& b);
/// Returns `{"k": "v", ...}` or None for an absent map (the metadata part of a Field's debug text).
std::string metadata_debug(const FieldMetadataRef& m);

inline PhysicalKind to_physical_type(const ArrowDataType& t) { return t.to_physical_type(); }
inline const ArrowDataType& strip_extension(const ArrowDataType& t) { return t.strip_extension(); }
/// Returns the type without logical interpretation (Timestamp -> Int64, Dictionary -> its key type, ...);
/// panics "not implemented" for Interval(MonthDayNano), Map and Union.
ArrowDataType arrow_dtype_to_storage_type(const ArrowDataType& t);
/// Returns whether an array of the type can hold only nulls.
bool is_null_only_type(const ArrowDataType& t);
/// Returns FixedSizeList(Field "item" of `inner`, `size`).
ArrowDataType fixed_size_list_type_of(ArrowDataType inner, size_t size, bool nullable);
/// Extension name and metadata found in field metadata, or nothing without the name key.
struct ExtensionInfo {
  NameStr name;
  std::optional<NameStr> metadata;
};
std::optional<ExtensionInfo> extension_from_metadata(const FieldMetadata& m);

}  // namespace vexil::arrow
