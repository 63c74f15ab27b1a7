/// The engine's logical data type, its payload enums and the engine-level Field.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vexil-core/datatypes/category_map.h"
#include "vexil-error/result.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {

/// Unit of Datetime and Duration values. There is no seconds unit at this level.
enum class TimeUnit : uint8_t { Nanoseconds, Microseconds, Milliseconds };

/// Order of Categorical and Enum values: by code or by text.
enum class CategoryOrder : uint8_t { Physical, Lexical };

/// Kind of a placeholder type that is not yet resolved (literals before type coercion).
enum class UnknownTag : uint8_t { Int, Float, Str, Any };

/// An UnknownTag with the literal that an `Int` kind carries (zero for the other kinds).
struct UnknownKind {
  UnknownTag tag = UnknownTag::Any;
  __int128 literal = 0;

  static UnknownKind integer(__int128 v) { return {UnknownTag::Int, v}; }
  static UnknownKind float_() { return {UnknownTag::Float, 0}; }
  static UnknownKind str() { return {UnknownTag::Str, 0}; }
  static UnknownKind any() { return {UnknownTag::Any, 0}; }
  /// Kinds are equal by tag; two `Int` kinds are equal whatever their literals.
  bool operator==(const UnknownKind& o) const { return tag == o.tag; }
};

/// DataType tags in their fixed order; every table and dispatch over DataTypes follows it.
enum class DTag : uint8_t {
  Boolean,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
  Int8,
  Int16,
  Int32,
  Int64,
  Int128,
  Float32,
  Float64,
  String,
  Binary,
  BinaryOffset,
  Date,
  Datetime,
  Duration,
  Time,
  List,
  Null,
  Categorical,
  Enum,
  Unknown,
};

/// Returns the variant name of `tag` ("Int64", "Datetime", ...).
std::string_view dtag_name(DTag tag);

/// The logical type of a column, a value or an expression result. A plain value: copies share only the
/// immutable inner type of a List and the CategoryMap (both by atomic reference count), so copies may be used
/// on any thread. Equality is `datatype_eq`, which is deliberately not member-wise.
class DataType {
 public:
  /// Builds `Null`.
  DataType() = default;
  /// Builds a type without payload; panics when `tag` needs one (Datetime, Duration, List, Categorical, Enum,
  /// Unknown).
  explicit DataType(DTag tag);
  DataType(const DataType&) = default;
  DataType(DataType&&) noexcept = default;
  DataType& operator=(const DataType&) = default;
  DataType& operator=(DataType&&) noexcept = default;
  /// Releases long List chains iteratively, so that deep nesting never overflows the stack.
  ~DataType();

  static DataType boolean() { return DataType(DTag::Boolean); }
  static DataType uint8() { return DataType(DTag::UInt8); }
  static DataType uint16() { return DataType(DTag::UInt16); }
  static DataType uint32() { return DataType(DTag::UInt32); }
  static DataType uint64() { return DataType(DTag::UInt64); }
  static DataType int8() { return DataType(DTag::Int8); }
  static DataType int16() { return DataType(DTag::Int16); }
  static DataType int32() { return DataType(DTag::Int32); }
  static DataType int64() { return DataType(DTag::Int64); }
  static DataType int128() { return DataType(DTag::Int128); }
  static DataType float32() { return DataType(DTag::Float32); }
  static DataType float64() { return DataType(DTag::Float64); }
  static DataType string() { return DataType(DTag::String); }
  static DataType binary() { return DataType(DTag::Binary); }
  static DataType binary_offset() { return DataType(DTag::BinaryOffset); }
  static DataType date() { return DataType(DTag::Date); }
  static DataType time() { return DataType(DTag::Time); }
  static DataType null() { return DataType(); }
  static DataType datetime(TimeUnit unit, std::optional<NameStr> zone = std::nullopt);
  static DataType duration(TimeUnit unit);
  /// Builds `List` owning `inner` (`list_of`).
  static DataType list(DataType inner);
  /// Builds `Categorical`; `map` may be null (a type named before any data exists).
  static DataType categorical(CategoryMapRef map = nullptr, CategoryOrder order = CategoryOrder::Physical);
  /// Builds `Enum`; `map` may be null.
  static DataType enum_(CategoryMapRef map = nullptr, CategoryOrder order = CategoryOrder::Physical);
  static DataType unknown(UnknownKind kind);

  DTag tag() const { return tag_; }
  bool is(DTag t) const { return tag_ == t; }

  /// Returns the unit of a Datetime or Duration; panics for other tags.
  TimeUnit time_unit() const;
  /// Returns the zone of a Datetime (absent for other tags).
  const std::optional<NameStr>& time_zone() const { return zone_; }
  /// Returns the inner type of a List; panics for other tags.
  const DataType& inner() const;
  /// Returns the map of a Categorical or Enum (null when absent or for other tags).
  const CategoryMapRef& category_map() const { return map_; }
  /// Returns the order of a Categorical or Enum (Physical for other tags).
  CategoryOrder category_order() const { return order_; }
  /// Returns the kind of an Unknown; panics for other tags.
  const UnknownKind& unknown_kind() const;

  /// Returns true for UInt8 .. Float64 (tags 1 to 11).
  bool is_numeric() const;
  bool is_integer() const;
  bool is_unsigned_integer() const;
  bool is_signed_integer() const;
  bool is_float() const { return tag_ == DTag::Float32 || tag_ == DTag::Float64; }
  /// Returns true for Categorical and Enum.
  bool is_categorical_kind() const { return tag_ == DTag::Categorical || tag_ == DTag::Enum; }
  /// Returns true for Date, Datetime, Duration and Time.
  bool is_temporal() const {
    return tag_ == DTag::Date || tag_ == DTag::Datetime || tag_ == DTag::Duration || tag_ == DTag::Time;
  }
  /// Returns true for an Unknown of kind `tag`.
  bool is_unknown_of(UnknownTag tag) const { return tag_ == DTag::Unknown && unknown_kind().tag == tag; }

  /// Equality under `datatype_eq`'s rules.
  bool operator==(const DataType& other) const;

  /// Returns the display text ("i64", "datetime[μs, UTC]", "list[str]", ...).
  std::string display() const;
  /// Returns the Debug text ("Int64", "List(Int64)", "Datetime(Microseconds, Some(\"UTC\"))", ...).
  std::string debug() const;

 private:
  DTag tag_ = DTag::Null;
  TimeUnit unit_ = TimeUnit::Nanoseconds;
  CategoryOrder order_ = CategoryOrder::Physical;
  UnknownKind kind_;
  std::optional<NameStr> zone_;
  // Never changed once built, except by the destructor of its last holder.
  std::shared_ptr<DataType> inner_;
  CategoryMapRef map_;
};

/// Returns true when `a` and `b` are equal: Datetime compares unit and zone bytes, Duration its unit, List its
/// inner types, Categoricals are always equal, Enums compare their category lists when both carry a map, Unknown
/// compares its kind (not an Int literal).
inline bool datatype_eq(const DataType& a, const DataType& b) { return a == b; }

/// Returns "ns", "μs" or "ms".
std::string_view time_unit_text(TimeUnit unit);
/// Returns "Nanoseconds", "Microseconds" or "Milliseconds".
std::string_view time_unit_name(TimeUnit unit);

/// The engine-level field: a name and a DataType. Columns hold it by shared reference; renaming or retyping a
/// column builds a new Field.
struct Field {
  NameStr name;
  DataType dtype;

  bool operator==(const Field& o) const { return name == o.name && dtype == o.dtype; }
};

/// A shared, immutable engine Field.
using FieldRef = std::shared_ptr<const Field>;

/// Returns the storage type (Date -> Int32, Datetime/Duration/Time -> Int64, Categorical/Enum -> UInt32, List
/// rebuilt over the physical inner type; every other type unchanged).
DataType physical_dtype(const DataType& dtype);
/// Returns true when `dtype` differs from its physical type.
bool is_logical_dtype(const DataType& dtype);
bool has_primitive_physical_type(const DataType& dtype);
/// Returns true when the innermost type under any List layers is Categorical or Enum.
bool contains_categoricals(const DataType& dtype);
/// Returns true when the innermost type under any List layers is not Unknown.
bool is_known_dtype(const DataType& dtype);
/// Returns a List owning `inner`.
inline DataType list_of(DataType inner) { return DataType::list(std::move(inner)); }
/// Returns `dtype` with its innermost type (under its List layers) replaced by `leaf`.
DataType replace_leaf_dtype(const DataType& dtype, const DataType& leaf);

/// Returns whether `from` can be cast to `to`: true, false, or absent (undetermined).
std::optional<bool> can_cast_dtype(const DataType& from, const DataType& to);

/// Returns true when `dtype` must be cast to match `expected` (a Null against a non-Null), false when they are
/// equal, and SchemaMismatch "type {} is incompatible with expected type {}" otherwise (List layers stripped).
Result<bool> dtype_matches_expected(const DataType& dtype, const DataType& expected);

/// Returns the concrete type of a placeholder kind: Float64, String, Int32/Int64/UInt64/Null by literal range, or
/// absent for `Any`.
std::optional<DataType> unknown_kind_to_dtype(const UnknownKind& kind);
/// Replaces Unknown types (also inside Lists) by their concrete types.
Result<DataType> materialize_unknown_dtype(const DataType& dtype, bool allow_any);

/// Returns the merged type of two types of one logical kind when data is combined.
Result<DataType> merge_dtypes(const DataType& left, const DataType& right);

/// Converts `v` between time units: multiplications are not overflow-tested (they wrap), divisions round toward
/// negative infinity (-1500 us is -2 ms).
int64_t convert_time_unit(int64_t v, TimeUnit from, TimeUnit to);

/// Returns the number of units of `unit` in one day.
int64_t units_per_day(TimeUnit unit);

}  // namespace vexil

template <>
struct fmt::formatter<vexil::DataType> {
  // The display text is written as is: width, fill and alignment requests are ignored.
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    while (it != ctx.end() && *it != '}') ++it;
    return it;
  }
  auto format(const vexil::DataType& t, format_context& ctx) const {
    std::string s = t.display();
    return std::copy(s.begin(), s.end(), ctx.out());
  }
};
