/// DataType construction, equality, texts and the type-level rules (physical type, casts, placeholders, merges).
#include "vexil-core/datatypes/dtype.h"

#include <array>

#include "vexil-arrow/fmt/number_text.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Indexed by the numeric value of DTag in dtag_name, so the entries must follow the declaration
// order of the enum. A tag added or moved there needs the same change here.
constexpr std::array<std::string_view, 24> kTagNames = {
    "Boolean", "UInt8",  "UInt16",  "UInt32", "UInt64",   "Int8",     "Int16",   "Int32",
    "Int64",   "Int128", "Float32", "Float64", "String",  "Binary",   "BinaryOffset", "Date",
    "Datetime", "Duration", "Time", "List",   "Null",     "Categorical", "Enum", "Unknown"};

// Lists the tags whose meaning depends on further fields. The tag-only constructor refuses them,
// so that a List without an inner type, for instance, cannot be built that way.
bool needs_payload(DTag tag) {
  switch (tag) {
    case DTag::Datetime:
    case DTag::Duration:
    case DTag::List:
    case DTag::Categorical:
    case DTag::Enum:
    case DTag::Unknown:
      return true;
    default:
      return false;
  }
}

// Walks to the innermost non-list type. The reference points into `t` or its shared inner types,
// so it must not outlive them.
const DataType& strip_lists(const DataType& t) {
  const DataType* p = &t;
  while (p->is(DTag::List)) p = &p->inner();
  return *p;
}

// A view of string literals, so it stays valid for the whole run and can be handed out without a
// copy.
constexpr std::string_view kStringCacheMismatch =
    "\ncannot compare categoricals coming from different sources, consider setting a global StringCache.\n\n"
    "Help: if you're using Python, this may look something like:\n\n"
    "    with vx.StringCache():\n"
    "        # Initialize Categoricals.\n"
    "        df1 = vx.DataFrame({'a': ['1', '2']}, schema={'a': vx.Categorical})\n"
    "        df2 = vx.DataFrame({'a': ['1', '3']}, schema={'a': vx.Categorical})\n"
    "    # Your operations go here.\n"
    "    vx.concat([df1, df2])\n\n"
    "Alternatively, if the performance cost is acceptable, you could just set:\n\n"
    "    import vexil as vx\n"
    "    vx.enable_string_cache()\n\n"
    "on startup.";

}  // namespace

std::string_view string_cache_mismatch_text() { return kStringCacheMismatch; }

namespace {

// Only Int carries a value: a literal 5 is written as "Int(5)", the others as a bare name.
void append_unknown_debug(std::string& out, const UnknownKind& k) {
  switch (k.tag) {
    case UnknownTag::Int:
      out += "Int(";
      write_i128_text(out, k.literal);
      out += ')';
      break;
    case UnknownTag::Float: out += "Float"; break;
    case UnknownTag::Str: out += "Str"; break;
    case UnknownTag::Any: out += "Any"; break;
  }
}

}  // namespace

std::string_view dtag_name(DTag tag) { return kTagNames[static_cast<size_t>(tag)]; }

std::string_view time_unit_text(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Nanoseconds: return "ns";
    // The hex escape ends at the "s", which is not a hex digit, so the literal needs no split.
    case TimeUnit::Microseconds: return "\xCE\xBCs";
    case TimeUnit::Milliseconds: return "ms";
  }
  VEXIL_UNREACHABLE();
}

std::string_view time_unit_name(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Nanoseconds: return "Nanoseconds";
    case TimeUnit::Microseconds: return "Microseconds";
    case TimeUnit::Milliseconds: return "Milliseconds";
  }
  VEXIL_UNREACHABLE();
}

// Tags that need more than the tag go through the factories below, which start from a default
// DataType and set the tag and its fields directly, past this assertion.
DataType::DataType(DTag tag) : tag_(tag) {
  VEXIL_ASSERT(!needs_payload(tag), "DataType tag needs a payload");
}

DataType DataType::datetime(TimeUnit unit, std::optional<NameStr> zone) {
  DataType t;
  t.tag_ = DTag::Datetime;
  t.unit_ = unit;
  t.zone_ = std::move(zone);
  return t;
}

DataType DataType::duration(TimeUnit unit) {
  DataType t;
  t.tag_ = DTag::Duration;
  t.unit_ = unit;
  return t;
}

// Sets `inner_` to a non-null pointer, which inner(), equality and the text methods dereference
// without a test.
DataType DataType::list(DataType inner) {
  DataType t;
  t.tag_ = DTag::List;
  t.inner_ = std::make_shared<DataType>(std::move(inner));
  return t;
}

// The map may be null, meaning that the categories are not known yet; the conversion from Arrow
// builds such types.
DataType DataType::categorical(CategoryMapRef map, CategoryOrder order) {
  DataType t;
  t.tag_ = DTag::Categorical;
  t.map_ = std::move(map);
  t.order_ = order;
  return t;
}

// Without a map the type equals every other Enum, so a null map acts as a wildcard in operator==.
DataType DataType::enum_(CategoryMapRef map, CategoryOrder order) {
  DataType t;
  t.tag_ = DTag::Enum;
  t.map_ = std::move(map);
  t.order_ = order;
  return t;
}

DataType DataType::unknown(UnknownKind kind) {
  DataType t;
  t.tag_ = DTag::Unknown;
  t.kind_ = kind;
  return t;
}

DataType::~DataType() {
  // Detach each sole-held inner type before releasing it, so no release recurses. No weak references to inner
  // types exist, so a count of one means no other thread can reach the node.
  std::shared_ptr<DataType> next = std::move(inner_);
  // A node that something else still holds ends the loop. Only this reference to it is dropped,
  // and the last holder frees the rest of the chain.
  while (next && next.use_count() == 1) {
    std::shared_ptr<DataType> after = std::move(next->inner_);
    // The node's own `inner_` has already been moved out, so its destructor finds nothing to walk.
    next.reset();
    next = std::move(after);
  }
}

// The unit field exists for every tag, so the assertion keeps callers from reading a meaningless
// value off another type.
TimeUnit DataType::time_unit() const {
  VEXIL_ASSERT(tag_ == DTag::Datetime || tag_ == DTag::Duration);
  return unit_;
}

const DataType& DataType::inner() const {
  VEXIL_ASSERT(tag_ == DTag::List);
  return *inner_;
}

const UnknownKind& DataType::unknown_kind() const {
  VEXIL_ASSERT(tag_ == DTag::Unknown);
  return kind_;
}

// These four tests compare tag values, so they depend on DTag declaring the unsigned integers, the
// signed integers and the floats in one unbroken run from UInt8 to Float64. A tag placed inside
// that run changes their answers.
bool DataType::is_numeric() const { return tag_ >= DTag::UInt8 && tag_ <= DTag::Float64; }
bool DataType::is_integer() const { return tag_ >= DTag::UInt8 && tag_ <= DTag::Int128; }
bool DataType::is_unsigned_integer() const { return tag_ >= DTag::UInt8 && tag_ <= DTag::UInt64; }
bool DataType::is_signed_integer() const { return tag_ >= DTag::Int8 && tag_ <= DTag::Int128; }

// Compares what matters for the kind of type and not every field. Categorical falls under the
// default case, so two of them are equal whatever their maps and orders; for Enum the order is
// ignored too.
bool DataType::operator==(const DataType& other) const {
  // List chains are walked in a loop so that deep nesting never grows the stack.
  const DataType* a = this;
  const DataType* b = &other;
  while (true) {
    if (a->tag_ != b->tag_) return false;
    switch (a->tag_) {
      case DTag::Datetime:
        return a->unit_ == b->unit_ && a->zone_ == b->zone_;
      case DTag::Duration:
        return a->unit_ == b->unit_;
      case DTag::List:
        a = a->inner_.get();
        b = b->inner_.get();
        continue;
      case DTag::Enum:
        // A shared pointer settles the question without comparing the category texts, and a
        // missing map matches any.
        if (!a->map_ || !b->map_ || a->map_ == b->map_) return true;
        return category_map_categories_equal(*a->map_, *b->map_);
      case DTag::Unknown:
        return a->kind_ == b->kind_;
      default:
        return true;
    }
  }
}

// The short text for users, while debug() spells out the variants. A microsecond duration differs
// between "duration[...]" here and "Duration(Microseconds)" there.
std::string DataType::display() const {
  switch (tag_) {
    case DTag::Boolean: return "bool";
    case DTag::UInt8: return "u8";
    case DTag::UInt16: return "u16";
    case DTag::UInt32: return "u32";
    case DTag::UInt64: return "u64";
    case DTag::Int8: return "i8";
    case DTag::Int16: return "i16";
    case DTag::Int32: return "i32";
    case DTag::Int64: return "i64";
    case DTag::Int128: return "i128";
    case DTag::Float32: return "f32";
    case DTag::Float64: return "f64";
    case DTag::String: return "str";
    case DTag::Binary: return "binary";
    case DTag::BinaryOffset: return "binary[offset]";
    case DTag::Date: return "date";
    case DTag::Datetime:
      if (zone_) return fmt::format("datetime[{}, {}]", time_unit_text(unit_), zone_->view());
      return fmt::format("datetime[{}]", time_unit_text(unit_));
    case DTag::Duration: return fmt::format("duration[{}]", time_unit_text(unit_));
    case DTag::Time: return "time";
    case DTag::List: {
      // Iterative, like equality: "list[" per layer, then the leaf, then the closing brackets.
      std::string out;
      size_t depth = 0;
      const DataType* p = this;
      while (p->is(DTag::List)) {
        out += "list[";
        ++depth;
        p = p->inner_.get();
      }
      // `p` is not a List here, so this call returns from another case and recurses only once.
      out += p->display();
      out.append(depth, ']');
      return out;
    }
    case DTag::Null: return "null";
    case DTag::Categorical: return "cat";
    case DTag::Enum: return "enum";
    case DTag::Unknown:
      switch (kind_.tag) {
        case UnknownTag::Int: return "dyn int";
        case UnknownTag::Float: return "dyn float";
        case UnknownTag::Str: return "dyn str";
        case UnknownTag::Any: return "unknown";
      }
  }
  VEXIL_UNREACHABLE();
}

// Opens one "List(" per layer, writes the leaf with its payload, then closes all layers at the
// end: a list of lists of Int64 reads "List(List(Int64))".
std::string DataType::debug() const {
  std::string out;
  size_t depth = 0;
  const DataType* p = this;
  while (p->is(DTag::List)) {
    out += "List(";
    ++depth;
    p = p->inner_.get();
  }
  out += dtag_name(p->tag_);
  switch (p->tag_) {
    case DTag::Datetime:
      out += '(';
      out += time_unit_name(p->unit_);
      out += ", ";
      if (p->zone_) {
        out += "Some(";
        // The zone is written through the debug-text helper, unlike display(), which inserts it as
        // it is.
        append_debug_str(out, p->zone_->view());
        out += ')';
      } else {
        out += "None";
      }
      out += ')';
      break;
    case DTag::Duration:
      out += '(';
      out += time_unit_name(p->unit_);
      out += ')';
      break;
    case DTag::Categorical:
    case DTag::Enum:
      // Shows only whether the map is local or global, not its categories, so two Enums that
      // differ in categories can have the same text.
      if (p->map_) {
        out += "(Some(";
        out += category_map_debug_label(*p->map_);
        out += "), ";
      } else {
        out += "(None, ";
      }
      out += p->order_ == CategoryOrder::Physical ? "Physical" : "Lexical";
      out += ')';
      break;
    case DTag::Unknown:
      out += '(';
      append_unknown_debug(out, p->kind_);
      out += ')';
      break;
    default:
      break;
  }
  out.append(depth, ')');
  return out;
}

// Returns the type the values are stored as. Types that are their own storage, Unknown included,
// come back unchanged.
DataType physical_dtype(const DataType& dtype) {
  switch (dtype.tag()) {
    case DTag::Date: return DataType::int32();
    case DTag::Datetime:
    case DTag::Duration:
    case DTag::Time: return DataType::int64();
    case DTag::Categorical:
    case DTag::Enum: return DataType::uint32();
    // The conversion goes through lists: List(Date) becomes List(Int32).
    case DTag::List: return DataType::list(physical_dtype(dtype.inner()));
    default: return dtype;
  }
}

// Because physical_dtype looks inside lists, List(Date) counts as logical while List(Int64) does
// not.
bool is_logical_dtype(const DataType& dtype) { return !(dtype == physical_dtype(dtype)); }

bool has_primitive_physical_type(const DataType& dtype) {
  // Must come before the physical type is taken: these are stored as UInt32 and would pass as
  // numeric below.
  if (dtype.is_categorical_kind()) return false;
  DataType p = physical_dtype(dtype);
  switch (p.tag()) {
    case DTag::Boolean:
    case DTag::String:
    case DTag::Binary: return true;
    case DTag::Unknown:
      // Untyped number literals count as primitive; untyped strings and Any do not.
      return p.unknown_kind().tag == UnknownTag::Int || p.unknown_kind().tag == UnknownTag::Float;
    default: return p.is_numeric();
  }
}

bool contains_categoricals(const DataType& dtype) { return strip_lists(dtype).is_categorical_kind(); }

bool is_known_dtype(const DataType& dtype) { return !strip_lists(dtype).is(DTag::Unknown); }

// Keeps the list layers and swaps what is inside: List(List(Int8)) with leaf String gives
// List(List(String)).
DataType replace_leaf_dtype(const DataType& dtype, const DataType& leaf) {
  if (dtype.is(DTag::List)) return DataType::list(replace_leaf_dtype(dtype.inner(), leaf));
  return leaf;
}

namespace {

// is_numeric() leaves out Unknown, so untyped number literals are added here.
bool cast_numeric(const DataType& t) {
  if (t.is_numeric()) return true;
  return t.is(DTag::Unknown) &&
         (t.unknown_kind().tag == UnknownTag::Int || t.unknown_kind().tag == UnknownTag::Float);
}

}  // namespace

// Has three answers: true, false, and absent when these rules do not decide, as for String to
// Date. Callers must not read absent as false. The rules run in order, and the early ones cover
// cases that later ones would answer differently.
std::optional<bool> can_cast_dtype(const DataType& from, const DataType& to) {
  // Must precede the Boolean rule, which would answer false for Boolean to Boolean.
  if (from == to) return true;
  if (cast_numeric(from) && cast_numeric(to)) return true;
  // Also has to precede the Boolean rule, since Null is not among the partners accepted there.
  if (from.is(DTag::Null)) return true;
  if ((from.is_categorical_kind() && to.is(DTag::Binary)) ||
      (from.is(DTag::Binary) && to.is_categorical_kind())) {
    return false;
  }
  if (from.is(DTag::Boolean) || to.is(DTag::Boolean)) {
    // `x` is the side that is not known to be Boolean, so one test serves both directions. Boolean
    // to Date is a definite false, not an absent answer.
    const DataType& x = from.is(DTag::Boolean) ? to : from;
    return cast_numeric(x) || x.is(DTag::String) || x.is(DTag::Binary);
  }
  if (from.is(DTag::List) && to.is(DTag::List)) return can_cast_dtype(from.inner(), to.inner());
  return std::nullopt;
}

// True means that the data must be cast to the expected type, false that it fits already, and an
// error that the two do not go together.
Result<bool> dtype_matches_expected(const DataType& dtype, const DataType& expected) {
  const DataType* t = &dtype;
  const DataType* e = &expected;
  // Strips layers only while both sides are lists, so List(Null) against List(Int64) is decided by
  // Null against Int64.
  while (t->is(DTag::List) && e->is(DTag::List)) {
    t = &t->inner();
    e = &e->inner();
  }
  // Null fits any expected type through a cast, even a List; Null against Null needs none.
  if (t->is(DTag::Null)) return !e->is(DTag::Null);
  if (*t == *e) return false;
  // Names the types at the level where they differ, not the full list types that were passed in.
  return EngineError::schema_mismatch("type {} is incompatible with expected type {}", t->debug(),
                                      e->debug());
}

// Picks the first of Int32, Int64 and UInt64 that holds the literal: 5 gives Int32, 3000000000
// gives Int64 and 10^19 gives UInt64. Any alone has no type, which the absent result reports.
std::optional<DataType> unknown_kind_to_dtype(const UnknownKind& kind) {
  switch (kind.tag) {
    case UnknownTag::Float: return DataType::float64();
    case UnknownTag::Str: return DataType::string();
    case UnknownTag::Any: return std::nullopt;
    case UnknownTag::Int: {
      // Kept at 128 bits, so that the range tests compare the literal itself and not a truncated
      // copy.
      const __int128 v = kind.literal;
      if (v >= INT32_MIN && v <= INT32_MAX) return DataType::int32();
      if (v >= INT64_MIN && v <= INT64_MAX) return DataType::int64();
      if (v >= 0 && v <= static_cast<__int128>(UINT64_MAX)) return DataType::uint64();
      // Reached above UINT64_MAX or below INT64_MIN. This is the type Null, not an absent result,
      // so materialize_unknown_dtype accepts it.
      return DataType::null();
    }
  }
  VEXIL_UNREACHABLE();
}

// Replaces Unknown by a concrete type, also inside lists. Only Any can fail, and only when
// `allow_any` is false; otherwise it stays Any.
Result<DataType> materialize_unknown_dtype(const DataType& dtype, bool allow_any) {
  if (dtype.is(DTag::List)) {
    VEXIL_ASSIGN_OR_RETURN(DataType inner, materialize_unknown_dtype(dtype.inner(), allow_any));
    return DataType::list(std::move(inner));
  }
  if (dtype.is(DTag::Unknown)) {
    if (auto t = unknown_kind_to_dtype(dtype.unknown_kind())) return *t;
    if (allow_any) return DataType::unknown(UnknownKind::any());
    return EngineError::schema_mismatch("failed to materialize unknown type");
  }
  return dtype;
}

// Lists merge by their inner types. Categorical and Enum pairs with both maps present are settled
// before the equality test, because equality ignores a Categorical's map and would let different
// sources through.
Result<DataType> merge_dtypes(const DataType& left, const DataType& right) {
  if (left.is(DTag::List) && right.is(DTag::List)) {
    VEXIL_ASSIGN_OR_RETURN(DataType inner, merge_dtypes(left.inner(), right.inner()));
    return DataType::list(std::move(inner));
  }
  if (left.is(DTag::Categorical) && right.is(DTag::Categorical) && left.category_map() &&
      right.category_map()) {
    const CategoryMap& l = *left.category_map();
    const CategoryMap& r = *right.category_map();
    if (category_map_is_local(l)) {
      // Local maps are never combined: the same identity returns the left type, anything else,
      // including a global map on the right, is a mismatch.
      if (category_map_is_local(r) && category_map_same_source(l, r)) return left;
      return EngineError::make_static(ErrorKind::StringCacheMismatch, kStringCacheMismatch);
    }
    if (!category_map_is_local(r) && category_map_same_source(l, r)) {
      VEXIL_ASSIGN_OR_RETURN(CategoryMapRef merged, category_map_merge(l, r));
      // The merged type keeps the left side's order, even when the right side has another.
      return DataType::categorical(std::move(merged), left.category_order());
    }
    return EngineError::make_static(ErrorKind::StringCacheMismatch, kStringCacheMismatch);
  }
  if (left.is(DTag::Enum) && right.is(DTag::Enum) && left.category_map() && right.category_map()) {
    const CategoryMap& l = *left.category_map();
    const CategoryMap& r = *right.category_map();
    // Goes by the identity of the maps and not by their texts, so this is stricter than
    // operator==, which accepts equal category lists.
    if (category_map_is_local(l) && category_map_is_local(r) && category_map_same_source(l, r)) {
      return left;
    }
    return EngineError::compute("can not combine with different categories");
  }
  if (left == right) return left;
  return EngineError::compute("unable to merge datatypes");
}

// A day has 86,400 seconds, times 1,000, 1,000,000 or 1,000,000,000 units per second.
int64_t units_per_day(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Nanoseconds: return 86'400'000'000'000;
    case TimeUnit::Microseconds: return 86'400'000'000;
    case TimeUnit::Milliseconds: return 86'400'000;
  }
  VEXIL_UNREACHABLE();
}

int64_t convert_time_unit(int64_t v, TimeUnit from, TimeUnit to) {
  // Scale factor relative to milliseconds: ms 1, us 1000, ns 1000000.
  auto scale = [](TimeUnit u) -> int64_t {
    switch (u) {
      case TimeUnit::Milliseconds: return 1;
      case TimeUnit::Microseconds: return 1000;
      case TimeUnit::Nanoseconds: return 1'000'000;
    }
    VEXIL_UNREACHABLE();
  };
  const int64_t sf = scale(from);
  const int64_t st = scale(to);
  if (sf == st) return v;
  // Going to a finer unit, the ratio is a whole number: 5 ms to microseconds multiplies by 1000 /
  // 1 and gives 5000.
  if (st > sf) {
    // Unchecked multiplication wraps: done in unsigned arithmetic so that it is defined.
    return static_cast<int64_t>(static_cast<uint64_t>(v) * static_cast<uint64_t>(st / sf));
  }
  // Negative instants round toward negative infinity, so one unit before 1970 stays before 1970.
  const int64_t d = sf / st;
  int64_t q = v / d;
  // C++ division truncates toward zero, so a negative value with a remainder needs one step down.
  // For -1500 us to ms, d is 1000, q starts at -1 with remainder -500 and becomes -2; -2000 has no
  // remainder and stays -2.
  if (v % d != 0 && v < 0) --q;
  return q;
}

}  // namespace vexil
