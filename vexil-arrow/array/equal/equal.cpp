/// arrays_equal: the data types and lengths first, then a walk over the positions by physical kind.
///
/// Every rule compares a range of one array with a range of another of the same type, so nested kinds compare
/// their children's element ranges in place instead of materialising a sub-array per element.
#include "vexil-arrow/array/equal/equal.h"

#include <cstring>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/values_iter.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/array/union/union.h"
#include "vexil-arrow/scalar/equal.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Decides whether two arrays hold the same elements, nulls included. The public entry points
// settle lengths, and arrays_equal types too, then ranges_equal picks a rule from the left array's
// physical kind. Each rule takes a start position per array and one shared count, and relies on
// its caller for matching types and ranges that fit. List, map, struct and fixed-size-list rules
// call back into ranges_equal on child ranges, so the recursion follows the nesting of the type.
// Unions and dictionaries leave the comparison of elements to scalars_equal.
bool ranges_equal(const Array& l, size_t lo, const Array& r, size_t ro, size_t n);

// An absent bitmap means every position is valid. The bit read is unchecked, so i must lie inside
// the bitmap.
inline bool valid_at(const Bitmap* v, size_t i) { return v == nullptr || v->get_bit_unchecked(i); }

// Walks positions: two nulls are equal, a null against a value is not, two values by `values_eq`.
template <class F>
bool walk(const Array& l, size_t lo, const Array& r, size_t ro, size_t n, F&& values_eq) {
  // The callback gets absolute positions, already shifted by lo and ro: with lo = 4, ro = 0 and i
  // = 2 it is asked about 6 and 2. An empty range returns true without calling it.
  const Bitmap* lv = l.validity();
  const Bitmap* rv = r.validity();
  // A bitmap with no unset bit is treated as absent, which spares the bit reads in the loop. It
  // also shows that an all-set bitmap and no bitmap mean the same thing here.
  if (lv != nullptr && lv->unset_bits() == 0) lv = nullptr;
  if (rv != nullptr && rv->unset_bits() == 0) rv = nullptr;
  for (size_t i = 0; i < n; ++i) {
    const bool a = valid_at(lv, lo + i);
    const bool b = valid_at(rv, ro + i);
    if (a != b) return false;
    // Values are looked at only when both sides are valid, so whatever is stored under a null
    // cannot affect the result.
    if (a && !values_eq(lo + i, ro + i)) return false;
  }
  return true;
}

// Compares values of two ranges without nulls.
template <NativeType T>
bool plain_values_equal(const T* a, const T* b, size_t n) {
  // Floats must stay out of the byte comparison: memcmp would call two NaNs with the same bits
  // equal and would tell -0.0 from 0.0. i128 is named separately because std::is_integral_v need
  // not hold for a 128-bit integer. The threshold counts elements, not bytes, so 16 elements still
  // take the loop and 17 take memcmp.
  if constexpr (std::is_integral_v<T> || std::is_same_v<T, i128>) {
    // Integers compare as bytes: short ranges (list elements) in a loop, long ones as one block.
    if (n > 16) return std::memcmp(a, b, n * sizeof(T)) == 0;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!native_eq(a[i], b[i])) return false;
  }
  return true;
}

// With without_nulls set, validity is not consulted at all, so the caller may pass true only when
// neither range has a null. Otherwise bytes stored under nulls would decide the result.
template <NativeType T>
bool primitive_ranges_equal(const PrimitiveArray<T>& l, size_t lo, const PrimitiveArray<T>& r, size_t ro, size_t n,
                            bool without_nulls) {
  const T* a = l.values().data();
  const T* b = r.values().data();
  if (without_nulls) return plain_values_equal(a + lo, b + ro, n);
  return walk(l, lo, r, ro, n, [&](size_t i, size_t j) { return native_eq(a[i], b[j]); });
}

// The null counts are those of the whole arrays. A null outside the compared ranges merely selects
// the slower walk, which gives the same answer.
template <NativeType T>
bool primitive_ranges_equal(const PrimitiveArray<T>& l, size_t lo, const PrimitiveArray<T>& r, size_t ro, size_t n) {
  return primitive_ranges_equal(l, lo, r, ro, n, l.null_count() == 0 && r.null_count() == 0);
}

// Shared by the variable-length, view and fixed-width byte kinds, whose arrays all offer
// value_unchecked. Lengths are compared first so that memcmp never runs past the shorter value,
// and empty values skip it because their data pointer may be null.
template <class A>
bool byte_ranges_equal(const Array& l, size_t lo, const Array& r, size_t ro, size_t n) {
  const auto& a = array_cast<A>(l);
  const auto& b = array_cast<A>(r);
  return walk(l, lo, r, ro, n, [&](size_t i, size_t j) {
    auto x = value_bytes(a.value_unchecked(i));
    auto y = value_bytes(b.value_unchecked(j));
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size()) == 0);
  });
}

// Lists and maps: each element's child range against the other's. Primitive children are typed once, so the
// walk over the elements makes no dispatch per element.
template <class A, class Child>
bool offset_ranges_equal(const A& a, size_t lo, const A& b, size_t ro, size_t n, Child&& child) {
  const Array& ca = child(a);
  const Array& cb = child(b);
  // Holds the walk over the outer lists, leaving open how two child ranges are compared, so the
  // typed and the general path below share the null and length handling.
  const auto each = [&](auto&& child_ranges_equal) {
    return walk(a, lo, b, ro, n, [&](size_t i, size_t j) {
      auto [as, ae] = a.offsets().start_end(i);
      auto [bs, be] = b.offsets().start_end(j);
      // Only the lengths of the offset ranges have to agree, not the offsets: child ranges [2, 5)
      // and [10, 13) both hold 3 elements and are compared from 2 and from 10.
      if (ae - as != be - bs) return false;
      return child_ranges_equal(static_cast<size_t>(as), static_cast<size_t>(bs), static_cast<size_t>(ae - as));
    });
  };
  const PhysicalKind kind = ca.dtype().to_physical_type();
  if (kind.is_primitive()) {
    auto eq = visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<bool> {
      const auto& pa = array_cast<PrimitiveArray<T>>(ca);
      const auto& pb = array_cast<PrimitiveArray<T>>(cb);
      // Counted once for both whole children rather than per list. One null anywhere in either
      // child sends every list through the null-aware comparison.
      const bool without_nulls = pa.null_count() == 0 && pb.null_count() == 0;
      return each([&](size_t x, size_t y, size_t len) { return primitive_ranges_equal(pa, x, pb, y, len, without_nulls); });
    });
    // The visitor's own lambda returns only a bool, so an error here comes from the dispatch
    // itself, for a primitive kind it does not support.
    if (!eq) panic(eq.error().display());
    return *eq;
  }
  // Other children, nested ones included, are dispatched again for each pair of lists.
  return each([&](size_t x, size_t y, size_t len) { return ranges_equal(ca, x, cb, y, len); });
}

bool struct_ranges_equal(const StructArray& a, size_t lo, const StructArray& b, size_t ro, size_t n) {
  if (a.num_children() != b.num_children()) return false;
  // Without validity on either side, every row counts, so each child is compared once over the
  // whole range instead of once per row. A bitmap that is present but all set takes the row walk
  // below, with the same result.
  if (a.validity() == nullptr && b.validity() == nullptr) {
    for (size_t k = 0; k < a.num_children(); ++k) {
      if (!ranges_equal(a.child(k), lo, b.child(k), ro, n)) return false;
    }
    return true;
  }
  // The children's values under a null struct row are never compared.
  return walk(a, lo, b, ro, n, [&](size_t i, size_t j) {
    // Row i of a struct is element i of every child, so each child is compared over a range of one
    // element.
    for (size_t k = 0; k < a.num_children(); ++k) {
      if (!ranges_equal(a.child(k), i, b.child(k), j, 1)) return false;
    }
    return true;
  });
}

// Dictionary elements compare as values: a null key matches a key that points at a null value.
template <DictionaryKey K>
bool dictionary_ranges_equal(const DictionaryArray<K>& a, size_t lo, const DictionaryArray<K>& b, size_t ro, size_t n) {
  DictionaryValuesIter<K> left(a, lo, lo + n);
  DictionaryValuesIter<K> right(b, ro, ro + n);
  while (auto l = left.next()) {
    // Both iterators cover n elements, so right still has an element whenever left does, and r can
    // be dereferenced.
    auto r = right.next();
    // False for a null key and also for a valid key whose value is null, which lets the two forms
    // of null match.
    const bool lv = l->has_value() && (**l)->is_valid();
    const bool rv = r->has_value() && (**r)->is_valid();
    // With a null key on at least one side, the pair is equal only if the other side is null in
    // either form. When both keys are valid, scalars_equal decides, even if a value is null.
    if (!l->has_value() || !r->has_value()) {
      if (lv || rv) return false;
      continue;
    }
    if (!scalars_equal(***l, ***r)) return false;
  }
  return true;
}

// No validity bitmap is consulted for unions: each slot is fetched as a scalar and the comparison
// of the two scalars settles nulls as well.
bool union_ranges_equal(const UnionArray& a, size_t lo, const UnionArray& b, size_t ro, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!scalars_equal(*union_value_at(a, lo + i), *union_value_at(b, ro + i))) return false;
  }
  return true;
}

// Compares l[lo, lo + n) with r[ro, ro + n); both arrays have one data type and hold the ranges.
bool ranges_equal(const Array& l, size_t lo, const Array& r, size_t ro, size_t n) {
  const PhysicalKind kind = l.dtype().to_physical_type();
  switch (kind.type) {
    case PhysicalType::Null:
      // Every element is null, so two ranges of equal length cannot differ.
      return true;
    case PhysicalType::Boolean: {
      const Bitmap& a = array_cast<BooleanArray>(l).values();
      const Bitmap& b = array_cast<BooleanArray>(r).values();
      return walk(l, lo, r, ro, n, [&](size_t i, size_t j) { return a.get_bit_unchecked(i) == b.get_bit_unchecked(j); });
    }
    case PhysicalType::Primitive: {
      auto eq = visit_primitive(kind.primitive_type(), [&]<class T>(std::type_identity<T>) -> Result<bool> {
        return primitive_ranges_equal(array_cast<PrimitiveArray<T>>(l), lo, array_cast<PrimitiveArray<T>>(r), ro, n);
      });
      if (!eq) panic(eq.error().display());
      return *eq;
    }
    case PhysicalType::Binary: return byte_ranges_equal<BinaryArray<int32_t>>(l, lo, r, ro, n);
    case PhysicalType::LargeBinary: return byte_ranges_equal<BinaryArray<int64_t>>(l, lo, r, ro, n);
    case PhysicalType::Utf8: return byte_ranges_equal<Utf8Array<int32_t>>(l, lo, r, ro, n);
    case PhysicalType::LargeUtf8: return byte_ranges_equal<Utf8Array<int64_t>>(l, lo, r, ro, n);
    case PhysicalType::BinaryView: return byte_ranges_equal<BinaryViewArray>(l, lo, r, ro, n);
    case PhysicalType::Utf8View: return byte_ranges_equal<Utf8ViewArray>(l, lo, r, ro, n);
    case PhysicalType::FixedSizeBinary: return byte_ranges_equal<FixedSizeBinaryArray>(l, lo, r, ro, n);
    case PhysicalType::List: {
      const auto& a = array_cast<ListArray<int32_t>>(l);
      return offset_ranges_equal(a, lo, array_cast<ListArray<int32_t>>(r), ro, n,
                                 [](const ListArray<int32_t>& x) -> const Array& { return x.values(); });
    }
    case PhysicalType::LargeList: {
      const auto& a = array_cast<ListArray<int64_t>>(l);
      return offset_ranges_equal(a, lo, array_cast<ListArray<int64_t>>(r), ro, n,
                                 [](const ListArray<int64_t>& x) -> const Array& { return x.values(); });
    }
    // The child of a map holds its entries, which are compared in stored order: the same entries
    // in another order make the maps unequal.
    case PhysicalType::Map: {
      const auto& a = array_cast<MapArray>(l);
      return offset_ranges_equal(a, lo, array_cast<MapArray>(r), ro, n,
                                 [](const MapArray& x) -> const Array& { return x.field(); });
    }
    case PhysicalType::FixedSizeList: {
      const auto& a = array_cast<FixedSizeListArray>(l);
      const auto& b = array_cast<FixedSizeListArray>(r);
      // The width is part of the data type, so the left array's width holds for both sides.
      const size_t w = a.size();
      // With w = 3, list 2 against list 0 compares child elements [6, 9) with [0, 3). With w = 0
      // the child ranges are empty and only the validity of the lists matters.
      return walk(a, lo, b, ro, n,
                  [&](size_t i, size_t j) { return ranges_equal(a.values(), i * w, b.values(), j * w, w); });
    }
    case PhysicalType::Struct:
      return struct_ranges_equal(array_cast<StructArray>(l), lo, array_cast<StructArray>(r), ro, n);
    case PhysicalType::Union:
      return union_ranges_equal(array_cast<UnionArray>(l), lo, array_cast<UnionArray>(r), ro, n);
    case PhysicalType::Dictionary:
      return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
        return dictionary_ranges_equal(array_cast<DictionaryArray<K>>(l), lo, array_cast<DictionaryArray<K>>(r), ro, n);
      });
  }
  VEXIL_UNREACHABLE();
}

}  // namespace

// Types come first, so even two empty arrays of different types are unequal. The length check is
// what lets one count serve both arrays further down.
bool arrays_equal(const Array& lhs, const Array& rhs) {
  if (!(lhs.dtype() == rhs.dtype())) return false;
  if (lhs.len() != rhs.len()) return false;
  return ranges_equal(lhs, 0, rhs, 0, lhs.len());
}

// Goes through the full comparison, so two arrays with the same native type but different logical
// types are unequal.
template <NativeType T>
bool primitive_arrays_equal(const PrimitiveArray<T>& lhs, const PrimitiveArray<T>& rhs) {
  return arrays_equal(lhs, rhs);
}

bool struct_arrays_equal(const StructArray& lhs, const StructArray& rhs) { return arrays_equal(lhs, rhs); }

template <DictionaryKey K>
bool dictionary_arrays_equal(const DictionaryArray<K>& lhs, const DictionaryArray<K>& rhs) {
  return arrays_equal(lhs, rhs);
}

// Clamping the start keeps the unsigned subtraction from wrapping: for length 5, start 3 leaves 2
// slots and start 7 leaves none. Two empty remainders are equal.
bool union_values_equal(const UnionArray& lhs, size_t lhs_start, const UnionArray& rhs, size_t rhs_start) {
  const size_t n = lhs.len() - std::min(lhs_start, lhs.len());
  if (rhs.len() - std::min(rhs_start, rhs.len()) != n) return false;
  return union_ranges_equal(lhs, lhs_start, rhs, rhs_start, n);
}

// The template bodies live in this source file, so each key type must be instantiated here for
// callers elsewhere to link.
#define VEXIL_INSTANTIATE_DICTIONARY_EQUAL(K, I) \
  template bool dictionary_arrays_equal<K>(const DictionaryArray<K>&, const DictionaryArray<K>&);
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_INSTANTIATE_DICTIONARY_EQUAL)
#undef VEXIL_INSTANTIATE_DICTIONARY_EQUAL
#define VEXIL_INSTANTIATE_PRIMITIVE_EQUAL(T, P, NAME) \
  template bool primitive_arrays_equal<T>(const PrimitiveArray<T>&, const PrimitiveArray<T>&);
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_INSTANTIATE_PRIMITIVE_EQUAL)
#undef VEXIL_INSTANTIATE_PRIMITIVE_EQUAL

}  // namespace vexil::arrow
