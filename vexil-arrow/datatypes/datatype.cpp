/// ArrowDataType construction, payload access, physical kinds, structural equality and debug texts.
#include "vexil-arrow/datatypes/datatype.h"

#include <fmt/format.h>

#include "vexil-error/debug_text.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// A default-constructed type is the Null type, so the variant holds a proper alternative from the
// start.
ArrowDataType::ArrowDataType() : v_(adt::Null{}) {}
ArrowDataType::ArrowDataType(const ArrowDataType&) = default;
ArrowDataType::ArrowDataType(ArrowDataType&&) noexcept = default;
ArrowDataType& ArrowDataType::operator=(const ArrowDataType&) = default;
ArrowDataType& ArrowDataType::operator=(ArrowDataType&&) noexcept = default;
ArrowDataType::~ArrowDataType() = default;

// The zone is part of the type: equality tells an absent zone from any named one.
ArrowDataType ArrowDataType::timestamp(TimeUnit u, std::optional<NameStr> tz) {
  return adt::Timestamp{u, std::move(tz)};
}
// The child sits behind a Box because a Field itself holds an ArrowDataType, and a type cannot
// contain itself by value.
ArrowDataType ArrowDataType::list(Field child) { return adt::List{Box<Field>(std::move(child))}; }
ArrowDataType ArrowDataType::fixed_size_list(Field child, size_t size) {
  return adt::FixedSizeList{Box<Field>(std::move(child)), size};
}
ArrowDataType ArrowDataType::large_list(Field child) { return adt::LargeList{Box<Field>(std::move(child))}; }
// The child is always named "item". Field equality compares names, so the result equals a type
// built by `large_list` only if that child has the same name.
ArrowDataType ArrowDataType::large_list_of(ArrowDataType inner) {
  return large_list(Field("item", std::move(inner), true));
}
// Uses the same child name as `large_list_of`, so for one inner type the two results differ only
// in their list kind.
ArrowDataType ArrowDataType::list_of(ArrowDataType inner) { return list(Field("item", std::move(inner), true)); }
ArrowDataType ArrowDataType::struct_(std::vector<Field> fields) { return adt::Struct{std::move(fields)}; }
// The sorted flag counts in equality: two maps with the same entries but different flags are
// different types.
ArrowDataType ArrowDataType::map(Field entries, bool keys_sorted) {
  return adt::Map{Box<Field>(std::move(entries)), keys_sorted};
}
// The value type may itself be a dictionary; `operator==` walks such a chain in a loop.
ArrowDataType ArrowDataType::dictionary(IntegerType key, ArrowDataType values, bool sorted) {
  return adt::Dictionary{key, Box<ArrowDataType>(std::move(values)), sorted};
}
ArrowDataType ArrowDataType::extension(ExtensionType ext) {
  return adt::Extension{Box<ExtensionType>(std::move(ext))};
}
ArrowDataType ArrowDataType::union_(UnionType u) { return adt::Union{Box<UnionType>(std::move(u))}; }

ArrowDataType ArrowDataType::from_integer_type(IntegerType k) {
  switch (k) {
    case IntegerType::Int8: return int8();
    case IntegerType::Int16: return int16();
    case IntegerType::Int32: return int32();
    case IntegerType::Int64: return int64();
    case IntegerType::Int128: return int128();
    case IntegerType::UInt8: return uint8();
    case IntegerType::UInt16: return uint16();
    case IntegerType::UInt32: return uint32();
    case IntegerType::UInt64: return uint64();
  }
  // The switch has no default, so control arrives here only for a value that names no enumerator.
  // A new IntegerType needs its own case above.
  VEXIL_UNREACHABLE();
}

// Picks one logical type for each physical one. It is no inverse of `to_physical_type`, where
// several logical types share a storage: Date32 maps to Int32, which comes back here as plain
// int32.
ArrowDataType ArrowDataType::from_primitive(PrimitiveType p) {
  switch (p) {
    case PrimitiveType::Int8: return int8();
    case PrimitiveType::Int16: return int16();
    case PrimitiveType::Int32: return int32();
    case PrimitiveType::Int64: return int64();
    case PrimitiveType::Int128: return int128();
    // Int256 comes back as a decimal with precision and scale both 32, so a Decimal256 with other
    // parameters does not survive the round trip through its physical type.
    case PrimitiveType::Int256: return decimal256(32, 32);
    case PrimitiveType::UInt8: return uint8();
    case PrimitiveType::UInt16: return uint16();
    case PrimitiveType::UInt32: return uint32();
    case PrimitiveType::UInt64: return uint64();
    // `to_physical_type` never yields UInt128, so a primitive kind obtained there does not reach
    // this panic.
    case PrimitiveType::UInt128: panic("not implemented");
    case PrimitiveType::Float16: return float16();
    case PrimitiveType::Float32: return float32();
    case PrimitiveType::Float64: return float64();
    // DayTime and MonthDayNano intervals have a storage of their own and round-trip. A YearMonth
    // interval is stored as Int32 and comes back as int32.
    case PrimitiveType::DaysMs: return interval(IntervalUnit::DayTime);
    case PrimitiveType::MonthDayNano: return interval(IntervalUnit::MonthDayNano);
  }
  VEXIL_UNREACHABLE();
}

namespace {

// Being noreturn, it lets each accessor below end without a return value. Asking a type for a
// payload it lacks is treated as a programming error and panics instead of returning an error
// Result.
[[noreturn]] void wrong_variant(const char* what, const ArrowDataType& t) {
  panic(fmt::format("{} asked of type {}", what, t.debug()));
}

}  // namespace

// Like the other accessors, it looks only at the outermost type. An extension over a Timestamp
// panics here, so callers strip extensions first, as the temporal kernels do.
TimeUnit ArrowDataType::time_unit() const {
  if (auto* p = get_if<adt::Timestamp>()) return p->unit;
  if (auto* p = get_if<adt::Time32>()) return p->unit;
  if (auto* p = get_if<adt::Time64>()) return p->unit;
  if (auto* p = get_if<adt::Duration>()) return p->unit;
  wrong_variant("time unit", *this);
}
// A Timestamp without a zone gives an empty optional; only other types panic. The reference points
// into this object and must not outlive it or a reassignment of it.
const std::optional<NameStr>& ArrowDataType::timezone() const {
  if (auto* p = get_if<adt::Timestamp>()) return p->tz;
  wrong_variant("time zone", *this);
}
IntervalUnit ArrowDataType::interval_unit() const {
  if (auto* p = get_if<adt::Interval>()) return p->unit;
  wrong_variant("interval unit", *this);
}
// The unit depends on the type: bytes per value for FixedSizeBinary, child elements per list for
// FixedSizeList.
size_t ArrowDataType::fixed_size() const {
  if (auto* p = get_if<adt::FixedSizeBinary>()) return p->size;
  if (auto* p = get_if<adt::FixedSizeList>()) return p->size;
  wrong_variant("fixed size", *this);
}
// Covers the types with exactly one child field. Struct and Union hold several and answer through
// `fields` instead.
const Field& ArrowDataType::child() const {
  if (auto* p = get_if<adt::List>()) return *p->field;
  if (auto* p = get_if<adt::LargeList>()) return *p->field;
  if (auto* p = get_if<adt::FixedSizeList>()) return *p->field;
  if (auto* p = get_if<adt::Map>()) return *p->field;
  wrong_variant("child field", *this);
}
const std::vector<Field>& ArrowDataType::fields() const {
  if (auto* p = get_if<adt::Struct>()) return p->fields;
  // A union keeps its fields inside the boxed UnionType, whereas a struct holds them directly in
  // its alternative.
  if (auto* p = get_if<adt::Union>()) return p->u->fields;
  wrong_variant("fields", *this);
}
bool ArrowDataType::map_keys_sorted() const {
  if (auto* p = get_if<adt::Map>()) return p->keys_sorted;
  wrong_variant("keys-sorted flag", *this);
}
IntegerType ArrowDataType::dictionary_key() const {
  if (auto* p = get_if<adt::Dictionary>()) return p->key;
  wrong_variant("dictionary key", *this);
}
const ArrowDataType& ArrowDataType::dictionary_values() const {
  if (auto* p = get_if<adt::Dictionary>()) return *p->values;
  wrong_variant("dictionary values", *this);
}
bool ArrowDataType::dictionary_sorted() const {
  if (auto* p = get_if<adt::Dictionary>()) return p->sorted;
  wrong_variant("dictionary sorted flag", *this);
}
// Answers for both decimal widths; a caller that needs the width has to look at the tag.
size_t ArrowDataType::precision() const {
  if (auto* p = get_if<adt::Decimal>()) return p->precision;
  if (auto* p = get_if<adt::Decimal256>()) return p->precision;
  wrong_variant("precision", *this);
}
size_t ArrowDataType::scale() const {
  if (auto* p = get_if<adt::Decimal>()) return p->scale;
  if (auto* p = get_if<adt::Decimal256>()) return p->scale;
  wrong_variant("scale", *this);
}
const ExtensionType& ArrowDataType::extension_type() const {
  if (auto* p = get_if<adt::Extension>()) return *p->ext;
  wrong_variant("extension", *this);
}
const UnionType& ArrowDataType::union_type() const {
  if (auto* p = get_if<adt::Union>()) return *p->u;
  wrong_variant("union", *this);
}

// Loops because an extension may wrap another extension. The result is this object or a type
// nested in it, so it stays valid only as long as this object does.
const ArrowDataType& ArrowDataType::strip_extension() const {
  const ArrowDataType* t = this;
  while (auto* e = t->get_if<adt::Extension>()) t = &e->ext->inner;
  return *t;
}

// Maps a logical type to its storage layout. Units, zones and decimal parameters are dropped, so a
// Timestamp in any zone and a Date64 both give Int64.
PhysicalKind ArrowDataType::to_physical_type() const {
  using P = PrimitiveType;
  using K = PhysicalType;
  const ArrowDataType& t = strip_extension();
  switch (t.tag()) {
    case ArrowTypeTag::Null: return {K::Null};
    case ArrowTypeTag::Boolean: return {K::Boolean};
    case ArrowTypeTag::Int8: return PhysicalKind::primitive(P::Int8);
    case ArrowTypeTag::Int16: return PhysicalKind::primitive(P::Int16);
    case ArrowTypeTag::Int32:
    case ArrowTypeTag::Date32:
    case ArrowTypeTag::Time32: return PhysicalKind::primitive(P::Int32);
    case ArrowTypeTag::Int64:
    case ArrowTypeTag::Timestamp:
    case ArrowTypeTag::Date64:
    case ArrowTypeTag::Time64:
    case ArrowTypeTag::Duration: return PhysicalKind::primitive(P::Int64);
    case ArrowTypeTag::Int128:
    // Decimal is stored in 128 bits whatever its precision; only Decimal256 uses the wider
    // storage.
    case ArrowTypeTag::Decimal: return PhysicalKind::primitive(P::Int128);
    case ArrowTypeTag::UInt8: return PhysicalKind::primitive(P::UInt8);
    case ArrowTypeTag::UInt16: return PhysicalKind::primitive(P::UInt16);
    case ArrowTypeTag::UInt32: return PhysicalKind::primitive(P::UInt32);
    case ArrowTypeTag::UInt64: return PhysicalKind::primitive(P::UInt64);
    case ArrowTypeTag::Float16: return PhysicalKind::primitive(P::Float16);
    case ArrowTypeTag::Float32: return PhysicalKind::primitive(P::Float32);
    case ArrowTypeTag::Float64: return PhysicalKind::primitive(P::Float64);
    case ArrowTypeTag::Interval:
      switch (t.interval_unit()) {
        case IntervalUnit::YearMonth: return PhysicalKind::primitive(P::Int32);
        case IntervalUnit::DayTime: return PhysicalKind::primitive(P::DaysMs);
        case IntervalUnit::MonthDayNano: return PhysicalKind::primitive(P::MonthDayNano);
      }
      // Reached only if the unit names no enumerator; it then falls through to the unreachable
      // mark at the end.
      break;
    case ArrowTypeTag::Binary: return {K::Binary};
    case ArrowTypeTag::FixedSizeBinary: return {K::FixedSizeBinary};
    case ArrowTypeTag::LargeBinary: return {K::LargeBinary};
    case ArrowTypeTag::Utf8: return {K::Utf8};
    case ArrowTypeTag::LargeUtf8: return {K::LargeUtf8};
    case ArrowTypeTag::List: return {K::List};
    case ArrowTypeTag::FixedSizeList: return {K::FixedSizeList};
    case ArrowTypeTag::LargeList: return {K::LargeList};
    case ArrowTypeTag::Struct: return {K::Struct};
    case ArrowTypeTag::Map: return {K::Map};
    // Only the key type enters the physical kind; the value type has to be read from the logical
    // type.
    case ArrowTypeTag::Dictionary: return PhysicalKind::dictionary(t.dictionary_key());
    case ArrowTypeTag::Decimal256: return PhysicalKind::primitive(P::Int256);
    // Cannot occur, since `strip_extension` removed every wrapper above.
    case ArrowTypeTag::Extension: break;
    case ArrowTypeTag::BinaryView: return {K::BinaryView};
    case ArrowTypeTag::Utf8View: return {K::Utf8View};
    case ArrowTypeTag::Unknown: panic("not implemented");
    case ArrowTypeTag::Union: return {K::Union};
  }
  VEXIL_UNREACHABLE();
}

bool operator==(const ArrowDataType& a0, const ArrowDataType& b0) {
  // Nested dictionary value types are compared in a loop, not by recursion.
  const ArrowDataType* a = &a0;
  const ArrowDataType* b = &b0;
  for (;;) {
    // The rest of the loop depends on this check: with equal tags, the unchecked use of `y` below
    // and the `std::get` in the visitor find the same alternative on both sides.
    if (a->tag() != b->tag()) return false;
    if (auto* x = a->get_if<adt::Dictionary>()) {
      auto* y = b->get_if<adt::Dictionary>();
      // Key and sorted flag are settled for this level before the loop moves on to the value
      // types. For dictionaries of dictionaries of Utf8 it passes here twice, then compares the
      // two Utf8 types in the visitor.
      if (x->key != y->key || x->sorted != y->sorted) return false;
      a = &*x->values;
      b = &*y->values;
      continue;
    }
    // Other nested types do recurse, through the equality of their fields, so the stack depth
    // grows with their nesting.
    return std::visit(
        [&](const auto& x) -> bool {
          using T = std::decay_t<decltype(x)>;
          const T& y = std::get<T>(b->variant());
          if constexpr (std::is_same_v<T, adt::Timestamp>) return x.unit == y.unit && x.tz == y.tz;
          else if constexpr (std::is_same_v<T, adt::Time32> || std::is_same_v<T, adt::Time64> ||
                             std::is_same_v<T, adt::Duration> || std::is_same_v<T, adt::Interval>)
            return x.unit == y.unit;
          else if constexpr (std::is_same_v<T, adt::FixedSizeBinary>) return x.size == y.size;
          else if constexpr (std::is_same_v<T, adt::List> || std::is_same_v<T, adt::LargeList>)
            return *x.field == *y.field;
          else if constexpr (std::is_same_v<T, adt::FixedSizeList>) return x.size == y.size && *x.field == *y.field;
          else if constexpr (std::is_same_v<T, adt::Struct>) return fields_eq(x.fields, y.fields);
          else if constexpr (std::is_same_v<T, adt::Map>) return x.keys_sorted == y.keys_sorted && *x.field == *y.field;
          else if constexpr (std::is_same_v<T, adt::Decimal> || std::is_same_v<T, adt::Decimal256>)
            return x.precision == y.precision && x.scale == y.scale;
          else if constexpr (std::is_same_v<T, adt::Extension>) return *x.ext == *y.ext;
          else if constexpr (std::is_same_v<T, adt::Union>) return *x.u == *y.u;
          else return true;
        },
        a->variant());
  }
}

// Absent metadata equals only absent metadata; a present but empty map is different from none. Two
// references to the same object are equal without comparing the contents.
bool metadata_eq(const FieldMetadataRef& a, const FieldMetadataRef& b) {
  if (!a || !b) return !a && !b;
  if (a == b) return true;
  return *a == *b;
}

// The short comparisons come first, so a differing flag or name avoids the walk through nested
// types and metadata.
bool operator==(const Field& a, const Field& b) {
  return a.is_nullable == b.is_nullable && a.name == b.name && a.dtype == b.dtype && metadata_eq(a.metadata, b.metadata);
}

// Order counts: the same fields in another order make a different struct or union type.
bool fields_eq(const std::vector<Field>& a, const std::vector<Field>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

// The wrapped type takes part, so one extension name over two storage types gives two different
// types.
bool operator==(const ExtensionType& a, const ExtensionType& b) {
  return a.name == b.name && a.inner == b.inner && a.metadata == b.metadata;
}

// Ids and mode count besides the fields, so unions with identical fields can still differ.
bool operator==(const UnionType& a, const UnionType& b) {
  return fields_eq(a.fields, b.fields) && a.ids == b.ids && a.mode == b.mode;
}

}  // namespace vexil::arrow
