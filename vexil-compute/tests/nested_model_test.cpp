/// Random nested arrays against a plain nested-vector model: slicing, splitting, validity replacement,
/// concatenation, growables, equality and the list, fixed-size list and struct gathers.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/concat.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-compute/gather/gather.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using namespace vexil::arrow;

// ---- The model: types and values as plain trees -------------------------------------------------

enum class K { I64, F64, Bool, Str, LargeList, List32, FixedList, Struct, Map };

// Describes a type as a tree. width matters only for a fixed-size list; ch holds one element type
// for the lists, the field types for a struct, the key and value types for a map, and nothing for
// the leaf kinds.
struct MType {
  K k;
  size_t width = 0;
  std::vector<MType> ch = {};
};

// A value of any level. The content is there even under a null, as arrays keep bytes under their nulls.
struct MValue {
  bool null = false;
  // Only the member that fits the type's kind is filled and the others keep their defaults, so a
  // value can be interpreted only together with its MType.
  int64_t i = 0;
  double f = 0;
  bool b = false;
  std::string s;
  std::vector<MValue> items;  // list elements, struct fields, map entries (each a struct of key and value)
};

// Nulls are settled before any content is touched. This is what lets null_value() stand for a null
// struct although it has no items to index.
bool logical_eq(const MType& t, const MValue& a, const MValue& b) {
  if (a.null || b.null) return a.null == b.null;
  switch (t.k) {
    case K::I64: return a.i == b.i;
    // Plain number equality is enough, as the generator below draws no NaN.
    case K::F64: return a.f == b.f;
    case K::Bool: return a.b == b.b;
    case K::Str: return a.s == b.s;
    case K::Struct:
      for (size_t k = 0; k < t.ch.size(); ++k) {
        if (!logical_eq(t.ch[k], a.items[k], b.items[k])) return false;
      }
      return true;
    default: {
      if (a.items.size() != b.items.size()) return false;
      // The model keeps a map as a list of key and value structs, so a struct type is put together
      // here for its entries. The other kinds that arrive here are lists and use their element
      // type.
      const MType entry{K::Struct, 0, t.k == K::Map ? t.ch : std::vector<MType>{}};
      const MType& child = t.k == K::Map ? entry : t.ch[0];
      for (size_t j = 0; j < a.items.size(); ++j) {
        if (!logical_eq(child, a.items[j], b.items[j])) return false;
      }
      return true;
    }
  }
}

std::string show(const MType& t, const MValue& v) {
  if (v.null) return "null";
  switch (t.k) {
    case K::I64: return std::to_string(v.i);
    case K::F64: return std::to_string(v.f);
    case K::Bool: return v.b ? "true" : "false";
    case K::Str: return "\"" + v.s + "\"";
    default: {
      const MType entry{K::Struct, 0, t.k == K::Map ? t.ch : std::vector<MType>{}};
      std::string out = t.k == K::Struct ? "{" : "[";
      for (size_t j = 0; j < v.items.size(); ++j) {
        if (j > 0) out += ", ";
        // Struct items each have their own type, map items share the entry type and list items
        // share the element type.
        const MType& c = t.k == K::Struct ? t.ch[j] : t.k == K::Map ? entry : t.ch[0];
        out += show(c, v.items[j]);
      }
      return out + (t.k == K::Struct ? "}" : "]");
    }
  }
}

std::string show(const MType& t) {
  // Indexed by the enumerator's number, so the names must stay in the order of K.
  static const char* names[] = {"i64", "f64", "bool", "str", "large_list", "list", "fixed_list", "struct", "map"};
  std::string out = names[static_cast<int>(t.k)];
  // The width is appended to the name, as in "fixed_list2<i64>".
  if (t.k == K::FixedList) out += std::to_string(t.width);
  if (!t.ch.empty()) {
    out += "<";
    for (size_t k = 0; k < t.ch.size(); ++k) out += (k > 0 ? ", " : "") + show(t.ch[k]);
    out += ">";
  }
  return out;
}

ArrowDataType arrow_type(const MType& t) {
  switch (t.k) {
    case K::I64: return ArrowDataType::int64();
    case K::F64: return ArrowDataType::float64();
    case K::Bool: return ArrowDataType::boolean();
    case K::Str: return ArrowDataType::utf8_view();
    case K::LargeList: return large_list_dtype_of(arrow_type(t.ch[0]));
    case K::List32: return list_default_dtype<int32_t>(arrow_type(t.ch[0]));
    case K::FixedList: return fixed_size_list_dtype_of(arrow_type(t.ch[0]), t.width);
    case K::Struct: {
      std::vector<Field> fields;
      // Field names follow from the position, f0, f1 and so on, so the type built here for the
      // arrays and the one expected by expect_rows agree.
      for (size_t k = 0; k < t.ch.size(); ++k) fields.emplace_back(NameStr("f" + std::to_string(k)), arrow_type(t.ch[k]), true);
      return ArrowDataType::struct_(std::move(fields));
    }
    case K::Map: {
      // Keys are declared non-nullable and values nullable, which is why the generator and build
      // clear the null flag of keys.
      ArrowDataType entries = ArrowDataType::struct_(
          {Field("key", arrow_type(t.ch[0]), false), Field("value", arrow_type(t.ch[1]), true)});
      return ArrowDataType::map(Field("entries", std::move(entries), false), false);
    }
  }
  return ArrowDataType::null();
}

// ---- Random types and values ----------------------------------------------------------------------

struct Gen {
  std::mt19937_64 rng;
  bool layouts_only_kinds;  // also 32-bit lists and maps, which have no growable

  // n must not be 0, since the remainder would be undefined; callers add 1 where a range may be
  // empty.
  size_t below(size_t n) { return static_cast<size_t>(rng() % n); }

  // Draws a type tree at most depth levels above its leaves: each nested kind passes depth - 1 to
  // its children, and at depth 0 only a leaf can result.
  MType type(int depth) {
    const size_t leaf = below(4);
    // The cast relies on the four leaf kinds being the first enumerators of K. Above depth 0 a
    // leaf is still chosen one time in three.
    if (depth == 0 || below(3) == 0) return MType{static_cast<K>(leaf)};
    // With 3 the draw stops at the struct case, so 32-bit lists and maps appear only when
    // layouts_only_kinds is set.
    const size_t kinds = layouts_only_kinds ? 5 : 3;
    switch (below(kinds)) {
      case 0: return MType{K::LargeList, 0, {type(depth - 1)}};
      // The width is 0, 1 or 2. Width 0 matters because the array's length then cannot be worked
      // out from its child.
      case 1: return MType{K::FixedList, below(3), {type(depth - 1)}};
      case 2: {
        MType s{K::Struct};
        const size_t n = below(3) + (below(5) == 0 ? 0 : 1);  // now and then a struct without fields
        for (size_t k = 0; k < n; ++k) s.ch.push_back(type(depth - 1));
        return s;
      }
      case 3: return MType{K::List32, 0, {type(depth - 1)}};
      default: return MType{K::Map, 0, {MType{K::Str}, type(depth - 1)}};
    }
  }

  MValue value(const MType& t) {
    MValue v;
    // The flag is drawn on its own and the content follows regardless, so the arrays have
    // something under their nulls that replace_validity can uncover.
    v.null = below(5) == 0;
    switch (t.k) {
      case K::I64: v.i = static_cast<int64_t>(below(11)) - 5; break;
      case K::F64: {
        static const double fs[] = {-1.5, 0.0, 2.25, 1e300, -7.0};
        v.f = fs[below(5)];
        break;
      }
      case K::Bool: v.b = below(2) == 1; break;
      // One text in three is longer than the 12 bytes a view holds inline; the others are 0 to 3
      // copies of one letter and fit.
      case K::Str: v.s = below(3) == 0 ? std::string("a long text of more than twelve bytes ") + std::to_string(below(9))
                                       : std::string(below(4), static_cast<char>('a' + below(3)));
        break;
      case K::LargeList:
      case K::List32:
        // The length, 0 to 3, is drawn once when the loop starts.
        for (size_t j = below(4); j > 0; --j) v.items.push_back(value(t.ch[0]));
        break;
      case K::FixedList:
        // Exactly width items even when the value is null, because a fixed-size list finds row i
        // at position i * width of its child.
        for (size_t j = 0; j < t.width; ++j) v.items.push_back(value(t.ch[0]));
        break;
      case K::Struct:
        for (const MType& c : t.ch) v.items.push_back(value(c));
        break;
      case K::Map:
        for (size_t j = below(3); j > 0; --j) {
          MValue entry;
          MValue key = value(t.ch[0]);
          // The key was drawn like any other value and may have come out null, which the map type
          // does not allow.
          key.null = false;
          entry.items.push_back(key);
          entry.items.push_back(value(t.ch[1]));
          v.items.push_back(entry);
        }
        break;
    }
    return v;
  }

  std::vector<MValue> rows(const MType& t, size_t n) {
    std::vector<MValue> out;
    for (size_t i = 0; i < n; ++i) out.push_back(value(t));
    return out;
  }
};

// ---- Model to arrays and back ---------------------------------------------------------------------

Bitmap bits_of(const std::vector<bool>& b) {
  BitmapBuilder out = BitmapBuilder::with_capacity(b.size());
  for (bool x : b) out.push(x);
  return std::move(out).freeze();
}

// Builds the rows with their content everywhere and their null flags as validity; list children start after
// a few lead rows, so offsets do not start at 0.
ArrayRef build(const MType& t, const std::vector<MValue>& rows, Gen& g) {
  std::vector<bool> valid;
  bool any_null = false;
  for (const MValue& r : rows) {
    valid.push_back(!r.null);
    any_null |= r.null;
  }
  std::optional<Bitmap> validity;
  // A null forces a bitmap. Without nulls there is a bitmap one time in four, so arrays with an
  // all-valid bitmap and arrays with none both occur.
  if (any_null || g.below(4) == 0) validity = bits_of(valid);
  const ArrowDataType dtype = arrow_type(t);
  switch (t.k) {
    case K::I64: {
      Vec<int64_t> v;
      for (const MValue& r : rows) v.push_back(r.i);
      return std::make_unique<PrimitiveArray<int64_t>>(PrimitiveArray<int64_t>::new_unchecked(dtype, Buffer<int64_t>(std::move(v)), validity));
    }
    case K::F64: {
      Vec<double> v;
      for (const MValue& r : rows) v.push_back(r.f);
      return std::make_unique<PrimitiveArray<double>>(PrimitiveArray<double>::new_unchecked(dtype, Buffer<double>(std::move(v)), validity));
    }
    case K::Bool: {
      std::vector<bool> v;
      for (const MValue& r : rows) v.push_back(r.b);
      return std::make_unique<BooleanArray>(BooleanArray::new_unchecked(dtype, bits_of(v), validity));
    }
    case K::Str: {
      Utf8ViewBuilder b = Utf8ViewBuilder::with_capacity(rows.size());
      for (const MValue& r : rows) b.push_value(std::string_view(r.s));
      // The texts are pushed as values and the nulls laid over them afterwards. Pushing nulls
      // instead would leave no text to be found under them.
      return Utf8ViewArray(std::move(b).finish()).replace_validity(validity);
    }
    case K::LargeList:
    case K::List32:
    case K::Map: {
      const size_t lead = g.below(3);
      // The lead rows belong to no list row. They sit in the child before the first offset, where
      // code that assumes offsets start at 0 would wrongly pick them up.
      std::vector<MValue> items = g.rows(t.k == K::Map ? MType{K::Struct, 0, t.ch} : t.ch[0], lead);
      if (t.k == K::Map) {
        for (MValue& e : items) {
          e.null = false;  // entries are never null, their keys neither
          e.items[0].null = false;
        }
      }
      // With two lead rows and list rows of 3 and 0 items the offsets become {2, 5, 5}.
      std::vector<int64_t> offsets{static_cast<int64_t>(lead)};
      for (const MValue& r : rows) {
        // The items of null rows are added too, so null lists can span child values.
        items.insert(items.end(), r.items.begin(), r.items.end());
        offsets.push_back(static_cast<int64_t>(items.size()));
      }
      if (t.k == K::Map) {
        const MType entry{K::Struct, 0, t.ch};
        std::vector<ArrayRef> kv;
        std::vector<MValue> keys, values;
        // Turns the entries into a key column and a value column, each of which is then built as
        // an array of its own with the lead entries included.
        for (const MValue& e : items) {
          keys.push_back(e.items[0]);
          values.push_back(e.items[1]);
        }
        kv.push_back(build(t.ch[0], keys, g));
        kv.push_back(build(t.ch[1], values, g));
        ArrowDataType entries_type = dtype.child().dtype;
        ArrayRef entries = std::make_unique<StructArray>(StructArray::new_checked(entries_type, items.size(), std::move(kv), std::nullopt));
        // Maps and List32 take 32-bit offsets, so the 64-bit ones collected above are narrowed.
        // The handful of rows in these tests keeps them far below the limit.
        std::vector<int32_t> o32(offsets.begin(), offsets.end());
        return std::make_unique<MapArray>(MapArray::new_checked(
            dtype, OffsetsBuffer<int32_t>::new_unchecked(Buffer<int32_t>::from_slice(o32)), std::move(entries), validity));
      }
      ArrayRef child = build(t.ch[0], items, g);
      if (t.k == K::List32) {
        std::vector<int32_t> o32(offsets.begin(), offsets.end());
        return std::make_unique<ListArray<int32_t>>(ListArray<int32_t>::new_checked(
            dtype, OffsetsBuffer<int32_t>::new_unchecked(Buffer<int32_t>::from_slice(o32)), std::move(child), validity));
      }
      return std::make_unique<LargeListArray>(LargeListArray::new_checked(
          dtype, OffsetsBuffer<int64_t>::new_unchecked(Buffer<int64_t>::from_slice(offsets)), std::move(child), validity));
    }
    case K::FixedList: {
      std::vector<MValue> items;
      for (const MValue& r : rows) items.insert(items.end(), r.items.begin(), r.items.end());
      // The row count is passed separately because with width 0 the items are empty however many
      // rows there are.
      return std::make_unique<FixedSizeListArray>(
          FixedSizeListArray::new_checked(dtype, rows.size(), build(t.ch[0], items, g), validity));
    }
    case K::Struct: {
      std::vector<ArrayRef> children;
      for (size_t k = 0; k < t.ch.size(); ++k) {
        // Turns the rows into one column per field. A null row contributes its field values as
        // well, so the children keep their content under it.
        std::vector<MValue> column;
        for (const MValue& r : rows) column.push_back(r.items[k]);
        children.push_back(build(t.ch[k], column, g));
      }
      return std::make_unique<StructArray>(StructArray::new_checked(dtype, rows.size(), std::move(children), validity));
    }
  }
  return nullptr;
}

// Builds the rows inside a longer array and slices it, so the array does not start at offset 0.
ArrayRef build_sliced(const MType& t, const std::vector<MValue>& rows, Gen& g) {
  std::vector<MValue> padded = g.rows(t, g.below(3));
  const size_t front = padded.size();
  padded.insert(padded.end(), rows.begin(), rows.end());
  for (size_t j = g.below(3); j > 0; --j) padded.push_back(g.value(t));
  ArrayRef a = build(t, padded, g);
  // The 0 to 2 rows before and after the wanted ones stay in the underlying data but must not show
  // through: row 0 of the result is row front of the built array.
  a->slice(front, rows.size());
  return a;
}

// Reads row i back with its content even when it is null, the counterpart of build. logical_eq
// ignores that content, but the replace_validity check depends on getting it.
MValue read(const MType& t, const Array& a, size_t i) {
  MValue v;
  v.null = a.is_null(i);
  switch (t.k) {
    case K::I64: v.i = array_cast<PrimitiveArray<int64_t>>(a).value_unchecked(i); break;
    case K::F64: v.f = array_cast<PrimitiveArray<double>>(a).value_unchecked(i); break;
    case K::Bool: v.b = array_cast<BooleanArray>(a).value_unchecked(i); break;
    case K::Str: v.s = std::string(array_cast<Utf8ViewArray>(a).value_unchecked(i)); break;
    case K::LargeList: {
      const auto& l = array_cast<LargeListArray>(a);
      auto [s, e] = l.range(i);
      for (size_t j = s; j < e; ++j) v.items.push_back(read(t.ch[0], l.values(), j));
      break;
    }
    case K::List32: {
      const auto& l = array_cast<ListArray<int32_t>>(a);
      auto [s, e] = l.range(i);
      for (size_t j = s; j < e; ++j) v.items.push_back(read(t.ch[0], l.values(), j));
      break;
    }
    case K::Map: {
      const auto& m = array_cast<MapArray>(a);
      auto [s, e] = m.offsets().start_end(i);
      const MType entry{K::Struct, 0, t.ch};
      // The offsets are positions in the entries array, so each entry is read there as a struct
      // row.
      for (auto j = s; j < e; ++j) v.items.push_back(read(entry, m.field(), static_cast<size_t>(j)));
      break;
    }
    case K::FixedList: {
      const auto& l = array_cast<FixedSizeListArray>(a);
      // Row i starts at i times the width in the child; for width 0 the loop reads nothing.
      for (size_t j = 0; j < l.size(); ++j) v.items.push_back(read(t.ch[0], l.values(), i * l.size() + j));
      break;
    }
    case K::Struct: {
      const auto& s = array_cast<StructArray>(a);
      for (size_t k = 0; k < t.ch.size(); ++k) v.items.push_back(read(t.ch[k], s.child(k), i));
      break;
    }
  }
  return v;
}

// The type is compared as well as the values. The ASSERT macros leave only this function on
// failure, so a calling test goes on with its next check.
void expect_rows(const MType& t, const Array& a, const std::vector<MValue>& want, const std::string& what) {
  ASSERT_EQ(a.len(), want.size()) << what;
  ASSERT_EQ(a.dtype(), arrow_type(t)) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const MValue got = read(t, a, i);
    ASSERT_TRUE(logical_eq(t, got, want[i])) << what << ": row " << i << " is " << show(t, got) << ", expected "
                                             << show(t, want[i]);
  }
}

// Under every null struct row of a growable's result, every child is null too (at every depth).
void expect_struct_nulls_pushed(const Array& a) {
  if (const auto* s = array_as<StructArray>(a)) {
    for (size_t i = 0; i < s->len(); ++i) {
      if (!s->is_null(i)) continue;
      // Only the null flag of the child is examined, whatever content may lie under it.
      for (size_t k = 0; k < s->num_children(); ++k) ASSERT_TRUE(s->child(k).is_null(i)) << "child " << k << " row " << i;
    }
    for (size_t k = 0; k < s->num_children(); ++k) expect_struct_nulls_pushed(s->child(k));
  } else if (const auto* l = array_as<LargeListArray>(a)) {
    // Goes through the whole child whatever the validity of the list rows. A null list row itself
    // demands nothing of its elements; the rule binds structs alone.
    expect_struct_nulls_pushed(l->values());
  } else if (const auto* f = array_as<FixedSizeListArray>(a)) {
    expect_struct_nulls_pushed(f->values());
  }
}

// Copies n rows from start on; start + n must not exceed the size of v.
std::vector<MValue> range_of(const std::vector<MValue>& v, size_t start, size_t n) {
  return std::vector<MValue>(v.begin() + static_cast<ptrdiff_t>(start), v.begin() + static_cast<ptrdiff_t>(start + n));
}

MValue null_value() {
  MValue v;
  v.null = true;
  return v;
}

// The number of random types each test goes through. The tests multiply the seed by 1, 7919 and
// 104729, so that they do not repeat each other's data.
constexpr uint64_t kSeeds = 150;

TEST(NestedModelTest, LayoutsSliceSplitAndReplaceValidity) {
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    Gen g{std::mt19937_64(seed), true};
    const MType t = g.type(3);
    SCOPED_TRACE("seed " + std::to_string(seed) + " type " + show(t));
    const std::vector<MValue> rows = g.rows(t, g.below(12));
    const ArrayRef a = build_sliced(t, rows, g);
    const size_t n = rows.size();
    expect_rows(t, *a, rows, "built");

    // start may equal n, which leaves len at 0 and tests an empty slice at the very end.
    const size_t start = g.below(n + 1);
    const size_t len = g.below(n - start + 1);
    expect_rows(t, *a->slice_copy(start, len), range_of(rows, start, len), "slice_copy");
    // Slicing in place changes the array, so a clone is cut and a stays whole for the split and
    // the later checks.
    ArrayRef narrowed = a->boxed_clone();
    narrowed->slice(start, len);
    expect_rows(t, *narrowed, range_of(rows, start, len), "slice");
    // A slice that still has a bitmap must contain at least one null; one whose rows are all valid
    // has to come back without a bitmap.
    if (narrowed->validity() != nullptr) {
      EXPECT_GT(narrowed->null_count(), 0u);
    }

    // p may be 0 or n, so either part of the split can be empty.
    const size_t p = g.below(n + 1);
    auto [head, tail] = a->split_in_two(p);
    expect_rows(t, *head, range_of(rows, 0, p), "split head");
    expect_rows(t, *tail, range_of(rows, p, n - p), "split tail");

    // A new validity uncovers the content under the old nulls.
    std::vector<bool> v;
    std::vector<MValue> revealed;
    for (size_t i = 0; i < n; ++i) {
      v.push_back(g.below(3) != 0);
      // Reads the old content even if the row was null, then sets only the new flag. A row that
      // was null and is now valid must therefore show the value stored under it.
      MValue r = read(t, *a, i);
      r.null = !v.back();
      revealed.push_back(r);
    }
    expect_rows(t, *a->replace_validity(bits_of(v)), revealed, "replace_validity");
    EXPECT_TRUE(arrays_equal(*a, *a->boxed_clone()));
  }
}

TEST(NestedModelTest, ConcatenationGrowablesAndEquality) {
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    Gen g{std::mt19937_64(seed * 7919), false};
    const MType t = g.type(3);
    SCOPED_TRACE("seed " + std::to_string(seed) + " type " + show(t));
    // The added 1 guarantees a row and thereby at least one chunk to concatenate.
    const std::vector<MValue> rows = g.rows(t, g.below(16) + 1);

    // Concatenation over a random chunking.
    std::vector<ArrayRef> chunks;
    for (size_t at = 0; at < rows.size();) {
      // Chunks have 0 to 4 rows and are cut short at the end. A draw of 0 adds an empty chunk
      // without advancing, so empty inputs occur at the front and in the middle.
      const size_t len = std::min(rows.size() - at, g.below(5));
      chunks.push_back(build_sliced(t, range_of(rows, at, len), g));
      at += len;
    }
    std::vector<const Array*> refs;
    // These are borrowed pointers, so chunks must stay alive and unchanged until the concatenation
    // is done.
    for (const ArrayRef& c : chunks) refs.push_back(c.get());
    ASSERT_OK_AND_ASSIGN(ArrayRef joined, concat_arrays(refs));
    expect_rows(t, *joined, rows, "concat_arrays");
    if (chunks.size() > 1) expect_struct_nulls_pushed(*joined);  // one chunk comes back as a clone

    // Equality ignores the content under nulls, the chunking and the offsets.
    const ArrayRef whole = build_sliced(t, rows, g);
    EXPECT_TRUE(arrays_equal(*joined, *whole));
    EXPECT_TRUE(arrays_equal(*whole, *joined));

    // Growable ranges, repeated ranges and nulls over several sources.
    std::vector<std::vector<MValue>> source_rows;
    std::vector<ArrayRef> sources;
    for (size_t s = 0; s < 3; ++s) {
      source_rows.push_back(g.rows(t, g.below(6)));
      sources.push_back(build_sliced(t, source_rows.back(), g));
    }
    std::vector<const Array*> srcs{sources[0].get(), sources[1].get(), sources[2].get()};
    // The last two arguments are drawn at random and must not affect the outcome: the model in
    // want takes no account of them.
    ASSERT_OK_AND_ASSIGN(GrowableRef growable, growable_for_arrays(srcs, g.below(2) == 0, g.below(8)));
    std::vector<MValue> want;
    // Performs 0 to 7 operations, each applied both to the growable and to want. With 0 the
    // growable is finished empty.
    for (size_t op = g.below(8); op > 0; --op) {
      const size_t s = g.below(3);
      const size_t n = source_rows[s].size();
      // An empty source is allowed: n is 0 then, and so are start and len.
      const size_t start = g.below(n + 1);
      const size_t len = g.below(n - start + 1);
      switch (g.below(3)) {
        case 0: {
          growable->append_range(s, start, len);
          auto r = range_of(source_rows[s], start, len);
          want.insert(want.end(), r.begin(), r.end());
          break;
        }
        case 1: {
          const size_t copies = g.below(3);
          growable->append_range_repeated(s, start, len, copies);
          // The range repeats as a block: rows x and y copied twice give x, y, x, y and not x, x,
          // y, y. With 0 copies nothing is added.
          for (size_t c = 0; c < copies; ++c) {
            auto r = range_of(source_rows[s], start, len);
            want.insert(want.end(), r.begin(), r.end());
          }
          break;
        }
        default: {
          const size_t count = g.below(3);
          growable->append_nulls(count);
          want.insert(want.end(), count, null_value());
        }
      }
      // Checked after each operation, so a wrong length is caught at the step that caused it.
      ASSERT_EQ(growable->len(), want.size());
    }
    const ArrayRef grown = growable->finish_boxed();
    expect_rows(t, *grown, want, "growable");
    // Appended nulls and nulls copied from the sources must both reach the struct children, at
    // whatever depth.
    expect_struct_nulls_pushed(*grown);
  }
}

TEST(NestedModelTest, GathersWithNullableIndices) {
  for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
    Gen g{std::mt19937_64(seed * 104729), false};
    MType t = g.type(3);
    // Gathers start at a nested kind.
    if (t.k != K::LargeList && t.k != K::FixedList && t.k != K::Struct) t = MType{K::LargeList, 0, {t}};
    SCOPED_TRACE("seed " + std::to_string(seed) + " type " + show(t));
    // At least one row is needed, since valid indices are drawn below rows.size().
    const std::vector<MValue> rows = g.rows(t, g.below(10) + 1);
    const ArrayRef source = build_sliced(t, rows, g);
    std::vector<std::optional<uint32_t>> idx;
    Vec<uint32_t> raw;
    std::vector<bool> valid;
    std::vector<MValue> want;
    for (size_t i = g.below(12); i > 0; --i) {
      const bool null_index = g.below(4) == 0;
      // Null slots hold positions far out of range: they must never be read.
      const uint32_t k = null_index ? 1000000u : static_cast<uint32_t>(g.below(rows.size()));
      raw.push_back(k);
      valid.push_back(!null_index);
      // A null index yields a null row, while a valid one takes over the row as it is, its null
      // flag included.
      want.push_back(null_index ? null_value() : rows[k]);
    }
    // The length is taken from valid because raw is moved into the index array below.
    const size_t n = valid.size();
    auto indices = PrimitiveArray<uint32_t>::new_unchecked(ArrowDataType::uint32(), Buffer<uint32_t>(std::move(raw)),
                                                           bits_of(valid));
    const ArrayRef out = gather_by_index(*source, indices);
    ASSERT_EQ(out->len(), n);
    // Gathered lists keep their element type under a nullable "item"; compare by value.
    for (size_t i = 0; i < n; ++i) {
      const MValue got = read(t, *out, i);
      ASSERT_TRUE(logical_eq(t, got, want[i])) << "row " << i << " is " << show(t, got) << ", expected " << show(t, want[i]);
    }
  }
}

}  // namespace
}  // namespace vexil::compute
