/// The supertype rule table and its public entries.
#include "vexil-core/datatypes/supertype.h"

#include <algorithm>

#include "vexil-error/macros.h"

namespace vexil {

namespace {

using T = DTag;

// Relies on TimeUnit being declared from finest to coarsest: Nanoseconds and Milliseconds give
// Milliseconds. Reordering the enum would silently change the result.
TimeUnit coarser(TimeUnit a, TimeUnit b) { return std::max(a, b); }

bool is_one_of(const DataType& t, std::initializer_list<DTag> tags) {
  return std::find(tags.begin(), tags.end(), t.tag()) != tags.end();
}


// Both arguments must be Datetimes, since time_unit() panics for most other tags. Zones must
// agree: "UTC" in ms with "UTC" in μs gives "UTC" in ms, while a zoned and an unzoned type have no
// supertype.
std::optional<DataType> datetime_pair(const DataType& a, const DataType& b) {
  const auto& za = a.time_zone();
  const auto& zb = b.time_zone();
  TimeUnit u = coarser(a.time_unit(), b.time_unit());
  if (!za && !zb) return DataType::datetime(u);
  if (za.has_value() != zb.has_value()) return std::nullopt;
  if (!(*za == *zb)) return std::nullopt;
  return DataType::datetime(u, za);
}

// Rows of the table whose first column is `a`; the caller tries both orders.
std::optional<DataType> known_pair(const DataType& a, const DataType& b) {
  if (b.is(T::Null)) return a;
  switch (a.tag()) {
    case T::Boolean:
      if (is_one_of(b, {T::UInt32, T::UInt64, T::Int8, T::Int16, T::Int32, T::Int64, T::Float32, T::Float64})) {
        return b;
      }
      break;
    case T::UInt8:
      // Int16 is the narrowest type that holds both 0..255 and -128..127.
      if (b.is(T::Int8)) return DataType::int16();
      break;
    case T::UInt32:
      if (b.is(T::UInt64)) return DataType::uint64();
      // Int64 even next to Int8, because UInt32 reaches 4294967295, beyond Int32.
      if (is_one_of(b, {T::Int8, T::Int16, T::Int32, T::Int64})) return DataType::int64();
      if (b.is_float()) return DataType::float64();
      break;
    case T::UInt64:
      // No signed type of up to 64 bits holds the UInt64 range, so the pair goes to Float64, which
      // is exact only up to 2^53; larger values may be rounded.
      if (is_one_of(b, {T::Int8, T::Int16, T::Int32, T::Int64}) || b.is_float()) return DataType::float64();
      break;
    case T::Int8:
      // Int8 and Int16 values fit exactly in Float32's 24-bit significand, so a Float32 partner is
      // kept. Int32 and UInt32 do not fit and go to Float64.
      if (is_one_of(b, {T::Int16, T::Int32, T::Int64}) || b.is_float()) return b;
      break;
    case T::Int16:
      if (is_one_of(b, {T::Int32, T::Int64}) || b.is_float()) return b;
      break;
    case T::Int32:
      if (b.is(T::Int64)) return DataType::int64();
      if (b.is_float()) return DataType::float64();
      break;
    case T::Int64:
      if (b.is_float()) return DataType::float64();
      break;
    case T::Float32:
      if (b.is(T::Float64)) return DataType::float64();
      break;
    case T::Date:
      // A Date is stored as Int32, so UInt32 needs the wider Int64, while Int32 below can stay as
      // it is.
      if (is_one_of(b, {T::UInt32, T::UInt64, T::Int64})) return DataType::int64();
      if (b.is(T::Int32)) return DataType::int32();
      if (b.is_float()) return b;
      if (b.is(T::Duration)) return DataType::date();
      // Returns the Datetime itself, so its unit and zone carry over.
      if (b.is(T::Datetime)) return b;
      break;
    case T::Time:
      if (is_one_of(b, {T::Int32, T::Int64})) return DataType::int64();
      if (b.is_float()) return DataType::float64();
      break;
    case T::Datetime:
    case T::Duration:
      // The number rows serve both tags; the rows below test both tags before reading units.
      // Duration with Datetime has no row in this order and is found when the caller swaps the
      // arguments.
      if (is_one_of(b, {T::UInt32, T::UInt64, T::Int32, T::Int64})) return DataType::int64();
      if (b.is_float()) return DataType::float64();
      if (a.is(T::Duration) && b.is(T::Duration)) {
        return DataType::duration(coarser(a.time_unit(), b.time_unit()));
      }
      if (a.is(T::Datetime) && b.is(T::Datetime)) return datetime_pair(a, b);
      if (a.is(T::Datetime) && b.is(T::Duration)) {
        std::optional<NameStr> zone = a.time_zone();
        // An empty zone is turned into an absent one, so the result is an unzoned Datetime.
        if (zone && zone->empty()) zone.reset();
        return DataType::datetime(coarser(a.time_unit(), b.time_unit()), std::move(zone));
      }
      break;
    case T::String:
      if (b.is(T::Binary)) return DataType::binary();
      break;
    case T::List:
      if (b.is(T::List)) {
        // Recurses with default flags, not those of the outer call: List(Int8) and List(Int32)
        // give List(Int32). Inner types without a supertype leave the Lists without one here.
        auto inner = common_supertype(a.inner(), b.inner());
        if (!inner) return std::nullopt;
        return DataType::list(std::move(*inner));
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

// Tells whether the String rule leaves `l` alone. It tests the storage type, so a Date (Int32) or
// a Categorical (UInt32) defers like a number.
bool string_rule_defers(const DataType& l) {
  DataType p = physical_dtype(l);
  return p.is_numeric() || p.is(T::Boolean) || p.is(T::String) || p.is(T::Binary) ||
         p.is_unknown_of(UnknownTag::Int) || p.is_unknown_of(UnknownTag::Float);
}

// Gives an integer literal of value v a concrete type next to the integer column type l.
DataType literal_type_next_to(const DataType& l, __int128 v) {
  // The bounds are built in 128 bits because 2^64 does not fit in a 64-bit integer.
  constexpr __int128 k2p32 = static_cast<__int128>(1) << 32;
  constexpr __int128 k2p63 = static_cast<__int128>(1) << 63;
  constexpr __int128 k2p64 = static_cast<__int128>(1) << 64;
  // Non-negative literals stay unsigned next to an unsigned column: 5 beside UInt32 becomes
  // UInt32, and 5000000000 becomes UInt64. A negative literal falls through to the signed ladder,
  // so -1 becomes Int8.
  if (l.is_unsigned_integer() && v >= 0) {
    if (v < k2p32) return DataType::uint32();
    if (v < k2p64) return DataType::uint64();
    return DataType::null();
  }
  if (v >= INT8_MIN && v <= INT8_MAX) return DataType::int8();
  if (v >= INT16_MIN && v <= INT16_MAX) return DataType::int16();
  if (v >= INT32_MIN && v <= INT32_MAX) return DataType::int32();
  if (v >= INT64_MIN && v <= INT64_MAX) return DataType::int64();
  if (v >= k2p63 && v < k2p64) return DataType::uint64();
  // Null marks a literal outside these ranges; literal_rule then merges it with the column type,
  // which wins unchanged.
  return DataType::null();
}

std::optional<DataType> literal_rule(const DataType& l, const DataType& r, SupertypeFlags flags) {
  // `r` must be Unknown, or this panics. `l` may be any type; the caller also tries the swapped
  // order.
  const UnknownKind& k = r.unknown_kind();
  const bool p2s = flags.primitive_to_string();
  const DataType any = DataType::unknown(UnknownKind::any());
  switch (k.tag) {
    case UnknownTag::Any:
      return any;
    case UnknownTag::Str:
      if (l.is(T::String)) return DataType::string();
      // The order is kept but the map is dropped, whereas an Enum below is returned with its map.
      if (l.is(T::Categorical)) return DataType::categorical(nullptr, l.category_order());
      if (l.is(T::Enum)) return l;
      if (l.is(T::Null)) return r;
      if (l.is_unknown_of(UnknownTag::Str)) return l;
      return any;
    case UnknownTag::Float:
      // Stays a placeholder, so no concrete float type is chosen here; a Float32 column, by
      // contrast, keeps its own type next to a float literal.
      if (l.is_integer()) return DataType::unknown(UnknownKind::float_());
      if (l.is_float()) return l;
      if (l.is(T::String)) return p2s ? std::optional<DataType>(DataType::string()) : std::nullopt;
      if (l.is(T::Null)) return r;
      if (l.is_unknown_of(UnknownTag::Int)) return DataType::unknown(UnknownKind::float_());
      if (l.is_unknown_of(UnknownTag::Str)) return p2s ? std::optional<DataType>(l) : std::nullopt;
      return any;
    case UnknownTag::Int: {
      if (l.is_float()) return l;
      if (l.is(T::String)) return p2s ? std::optional<DataType>(DataType::string()) : std::nullopt;
      if (l.is(T::Null)) return r;
      if (l.is_unknown_of(UnknownTag::Float)) return l;
      if (l.is_unknown_of(UnknownTag::Str)) return p2s ? std::optional<DataType>(l) : std::nullopt;
      if (l.is_unknown_of(UnknownTag::Int)) {
        return DataType::unknown(UnknownKind::integer(std::max(k.literal, l.unknown_kind().literal)));
      }
      if (!l.is_integer()) return any;
      DataType lit = literal_type_next_to(l, k.literal);
      // Bypasses the table, whose UInt64 row would give Float64: a UInt64 column with the literal
      // -1 becomes Int64.
      if (l.is(T::UInt64) && lit.is_signed_integer()) return DataType::int64();
      return common_supertype(l, lit);
    }
  }
  return std::nullopt;
}

}  // namespace

// The first step that yields a type wins, so their order matters. Steps 3 and 5 look for String or
// Unknown on the right side only, which makes a single call asymmetric;
// common_supertype_with_flags makes up for it by swapping.
std::optional<DataType> supertype_one_way(const DataType& l, const DataType& r, SupertypeFlags flags) {
  // Two integer literals keep the larger value, so that the literal type holds both; plain equality would keep
  // the left literal whatever its size.
  if (l.is_unknown_of(UnknownTag::Int) && r.is_unknown_of(UnknownTag::Int)) {
    return DataType::unknown(
        UnknownKind::integer(std::max(l.unknown_kind().literal, r.unknown_kind().literal)));
  }
  // 1. Equal types.
  if (l == r) return l;
  // 2. Pairs of known types, in both orders.
  if (auto t = known_pair(l, r)) return t;
  if (auto t = known_pair(r, l)) return t;
  // 3. The String rule.
  if (r.is(T::String)) {
    const bool skip_first = l.is_unknown_of(UnknownTag::Any);
    // With the flag, Int64 and String give String. Without it, Int64 defers and this order finds
    // nothing, while a List still becomes String.
    if (!skip_first && flags.primitive_to_string() && !l.is(T::Binary)) return DataType::string();
    if (!string_rule_defers(l)) return DataType::string();
  }
  // 4. Lists against other types.
  if (flags.implode_lists()) {
    // Runs before the literal step, so a literal merges with the inner type: List(Int32) and the
    // literal 5 give List(Int32). The flags are not passed down.
    if (l.is(T::List)) {
      auto inner = common_supertype(l.inner(), r);
      if (!inner) return std::nullopt;
      return DataType::list(std::move(*inner));
    }
    if (r.is(T::List)) {
      auto inner = common_supertype(r.inner(), l);
      if (!inner) return std::nullopt;
      return DataType::list(std::move(*inner));
    }
  }
  // 5. Unknown literals on the right.
  if (r.is(T::Unknown)) return literal_rule(l, r, flags);
  // 6. No supertype.
  return std::nullopt;
}

std::optional<DataType> common_supertype_with_flags(const DataType& l, const DataType& r, SupertypeFlags flags) {
  // The given order takes precedence. An integer literal on the left of Float32 finds nothing
  // here, and the swapped call then returns Float32.
  if (auto t = supertype_one_way(l, r, flags)) return t;
  return supertype_one_way(r, l, flags);
}

std::optional<DataType> common_supertype(const DataType& l, const DataType& r) {
  return common_supertype_with_flags(l, r, SupertypeFlags{});
}

Result<DataType> supertype_or_error(const DataType& l, const DataType& r) {
  if (auto t = common_supertype(l, r)) return std::move(*t);
  return EngineError::schema_mismatch("failed to determine supertype of {} and {}", l, r);
}

Result<DataType> supertype_of_dtypes(std::span<const DataType> dtypes) {
  // Null is the neutral start because it yields to the other type; an empty span therefore returns
  // Null. Int8, Int32, Float32 accumulates as Int8, Int32, Float64.
  DataType acc = DataType::null();
  for (const DataType& t : dtypes) {
    VEXIL_ASSIGN_OR_RETURN(acc, supertype_or_error(acc, t));
  }
  return acc;
}

std::optional<DataType> numeric_upcast_lossless(const DataType& l, const DataType& r) {
  // Absent also means that there is nothing to upcast, as for equal types; callers cannot take it
  // as a sign of incompatibility.
  if (l == r || l.is(T::Unknown) || r.is(T::Unknown)) return std::nullopt;
  if (!l.is(T::Boolean) && !l.is_numeric()) return std::nullopt;
  // Compares tag positions, which matches width only within one family; across families it would
  // rank Int8 above UInt64.
  auto wider = [&]() { return l.tag() > r.tag() ? l : r; };
  if (l.is_signed_integer() && r.is_signed_integer()) return wider();
  if (l.is_unsigned_integer() && r.is_unsigned_integer()) return wider();
  if (l.is_float() && r.is_float()) return DataType::float64();
  if ((l.is_signed_integer() && r.is_unsigned_integer()) || (l.is_unsigned_integer() && r.is_signed_integer())) {
    // True when either side has either tag. The tests must go from widest to narrowest: UInt64
    // with Int8 gives Int128, UInt32 with Int8 gives Int64, UInt16 with Int16 gives Int32, and
    // UInt8 with Int8 or Int16 is left for Int16.
    auto either = [&](DTag a, DTag b) { return l.is(a) || r.is(a) || l.is(b) || r.is(b); };
    if (either(T::Int128, T::UInt64)) return DataType::int128();
    if (either(T::Int64, T::UInt32)) return DataType::int64();
    if (either(T::Int32, T::UInt16)) return DataType::int32();
    return DataType::int16();
  }
  return std::nullopt;
}

}  // namespace vexil
