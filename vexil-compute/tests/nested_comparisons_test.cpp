/// Tests of the comparison kernels of list, struct, dictionary and null arrays and of the dynamic entry.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/equal/equal.h"
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/new.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-compute/comparisons/comparisons.h"
#include "vexil-testing/testing.h"

namespace vexil::compute {
namespace {

using namespace vexil::arrow;
using T = ArrowDataType;
using Bits = std::vector<bool>;

// The statement first, then the text its panic carries.
#define EXPECT_PANIC_AT(stmt, text) EXPECT_PANIC(text, (void)(stmt))

Bitmap bitmap_of(const Bits& b) {
  BitmapBuilder out = BitmapBuilder::with_capacity(b.size());
  for (bool x : b) out.push(x);
  return std::move(out).freeze();
}
// Unpacks a kernel's result into plain bools, so that it can be compared with a literal such as
// {1, 0, 1} and a mismatch prints bit by bit.
Bits bits_of(const Bitmap& b) {
  Bits out;
  for (uint64_t i = 0; i < b.len(); ++i) out.push_back(b.get_bit_unchecked(i));
  return out;
}

ArrayRef i64s(std::vector<std::optional<int64_t>> v) {
  return std::make_unique<PrimitiveArray<int64_t>>(PrimitiveArray<int64_t>::from_options(v));
}
ArrayRef f64s(std::vector<std::optional<double>> v) {
  return std::make_unique<PrimitiveArray<double>>(PrimitiveArray<double>::from_options(v));
}

// offsets needs one entry more than there are rows, ascending and within the child: {0, 1, 1, 1,
// 2} makes four rows of 1, 0, 0 and 1 elements. Without valid the array gets no validity bitmap at
// all.
template <OffsetType O>
ListArray<O> list_of(ArrayRef child, std::vector<O> offsets, std::optional<Bits> valid = std::nullopt) {
  std::optional<Bitmap> v;
  if (valid) v = bitmap_of(*valid);
  // The type is read from the child in a statement of its own, because the call below moves the
  // child away and the order in which its arguments are evaluated is not fixed.
  T t = list_default_dtype<O>(child->dtype());
  return ListArray<O>::new_checked(std::move(t), OffsetsBuffer<O>::new_unchecked(Buffer<O>::from_slice(offsets)),
                                   std::move(child), std::move(v));
}
template <OffsetType O>
ArrayRef boxed(ListArray<O> l) {
  return std::make_unique<ListArray<O>>(std::move(l));
}

// n is passed rather than taken from a child, since a struct without fields has no child to give
// its length. Each field is declared nullable, so children may hold nulls whatever the struct's
// own validity says.
StructArray struct_of(std::vector<std::string> names, std::vector<ArrayRef> children, size_t n,
                      std::optional<Bits> valid = std::nullopt) {
  std::vector<Field> fields;
  for (size_t k = 0; k < names.size(); ++k) fields.emplace_back(NameStr(names[k]), children[k]->dtype(), true);
  std::optional<Bitmap> v;
  if (valid) v = bitmap_of(*valid);
  return StructArray::new_checked(T::struct_(std::move(fields)), n, std::move(children), std::move(v));
}

// The reference: element i of l against element j of r, value by value. Two nulls are equal, a null key never
// equals a valid one, floats are equal when equal as numbers or both NaN.
bool ref_eq(const Array& l, size_t i, const Array& r, size_t j);

// Compares the elements of row i of a with those of row j of b through each array's own child
// positions, so the two rows may start at different offsets. The rows' own validity is not looked
// at; ref_eq settles that before it calls here.
template <OffsetType O>
bool ref_sublists_eq(const ListArray<O>& a, size_t i, const ListArray<O>& b, size_t j) {
  auto [as, ae] = a.range(i);
  auto [bs, be] = b.range(j);
  // Rows of different length are unequal, and this check also keeps bs + k inside row j in the
  // loop below.
  if (ae - as != be - bs) return false;
  for (size_t k = 0; k < ae - as; ++k) {
    if (!ref_eq(a.values(), as + k, b.values(), bs + k)) return false;
  }
  return true;
}

// Recurses down to single values: nulls first, then floats, lists, structs and dictionaries, and
// one-element slices for the rest. Both arrays must have the same type, because r is cast to
// whatever type l turns out to have.
bool ref_eq(const Array& l, size_t i, const Array& r, size_t j) {
  const bool a = l.is_valid(i);
  const bool b = r.is_valid(j);
  if (!a || !b) return a == b;
  if (const auto* x = array_as<PrimitiveArray<double>>(l)) {
    const double p = x->value(i), q = array_cast<PrimitiveArray<double>>(r).value(j);
    // The plain == makes -0.0 equal to 0.0, and the second half is needed because NaN does not
    // equal itself.
    return p == q || (std::isnan(p) && std::isnan(q));
  }
  if (const auto* x = array_as<PrimitiveArray<float>>(l)) {
    const float p = x->value(i), q = array_cast<PrimitiveArray<float>>(r).value(j);
    return p == q || (std::isnan(p) && std::isnan(q));
  }
  if (const auto* x = array_as<ListArray<int32_t>>(l)) return ref_sublists_eq(*x, i, array_cast<ListArray<int32_t>>(r), j);
  if (const auto* x = array_as<ListArray<int64_t>>(l)) return ref_sublists_eq(*x, i, array_cast<ListArray<int64_t>>(r), j);
  if (const auto* x = array_as<StructArray>(l)) {
    // Fields pair up by position, and each is compared under its own validity, so a null field
    // equals only a null field.
    for (size_t k = 0; k < x->num_children(); ++k) {
      if (!ref_eq(x->child(k), i, array_cast<StructArray>(r).child(k), j)) return false;
    }
    return true;
  }
  const PhysicalKind kind = l.dtype().to_physical_type();
  if (kind.type == PhysicalType::Dictionary) {
    return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) {
      const auto& x = array_cast<DictionaryArray<K>>(l);
      const auto& y = array_cast<DictionaryArray<K>>(r);
      // Compares what the keys select, not the keys. Two valid keys that both select a null value
      // come out equal through the null check of the recursive call, while a null key was already
      // settled above.
      return ref_eq(x.values(), x.key_index(i), y.values(), y.key_index(j));
    });
  }
  // Floats must not get this far: arrays_equal follows the IEEE rule, under which two NaNs differ,
  // so they are handled by number above.
  return arrays_equal(*l.slice_copy(i, 1), *r.slice_copy(j, 1));
}

// Random arrays over small domains, so that equal rows are frequent: nulls everywhere, floats with NaN and -0.0,
// null list rows that still span child values, dictionaries of their own per array.
struct Gen {
  // All randomness comes from this one engine, so a seed replays the same arrays as long as the
  // order of draws is unchanged. An extra draw shifts everything generated after it.
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}

  // Uniform over 0 to n - 1. n must be at least 1, since n - 1 would wrap around for 0.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  bool null_here() { return pick(5) == 0; }
  std::optional<Bitmap> validity(size_t n) {
    // One time in four there is no bitmap at all, which exercises the kernels on operands without
    // validity as well as on those with one.
    if (pick(4) == 0) return std::nullopt;
    Bits b;
    for (size_t i = 0; i < n; ++i) b.push_back(!null_here());
    return bitmap_of(b);
  }

  // Builds n rows of type t, recursing for nested types. Lengths, nulls and values are drawn
  // independently, so a null may cover any content.
  ArrayRef array(const T& t, size_t n) {
    const PhysicalKind kind = t.to_physical_type();
    switch (kind.type) {
      case PhysicalType::Null:
        return std::make_unique<NullArray>(NullArray::of_len(n));
      case PhysicalType::Boolean: {
        std::vector<std::optional<bool>> v;
        for (size_t i = 0; i < n; ++i) v.push_back(null_here() ? std::nullopt : std::optional<bool>(pick(2) == 1));
        return std::make_unique<BooleanArray>(BooleanArray::from_options(v));
      }
      case PhysicalType::Primitive: {
        auto r = visit_primitive(kind.primitive_type(), [&]<class N>(std::type_identity<N>) -> Result<ArrayRef> {
          std::vector<std::optional<N>> v;
          for (size_t i = 0; i < n; ++i) {
            if (null_here()) {
              v.push_back(std::nullopt);
            } else if constexpr (std::is_floating_point_v<N>) {
              // Of the 16 pairs drawn from these four, 8 differ as raw bits or numbers only in
              // part: 0 and -0.0 are equal numbers with different bits, and NaN is equal to NaN
              // only under the kernels' total order.
              const N choices[] = {N(0), N(1), std::numeric_limits<N>::quiet_NaN(), N(-0.0)};
              v.push_back(choices[pick(4)]);
            } else {
              // With only 0, 1 and 2 to choose from, two valid values agree one time in three,
              // which keeps whole equal rows likely.
              v.push_back(static_cast<N>(pick(3)));
            }
          }
          return ArrayRef(std::make_unique<PrimitiveArray<N>>(PrimitiveArray<N>::from_options(v)));
        });
        return std::move(*r);
      }
      case PhysicalType::Utf8View: {
        // Three texts fit into the 12 inline bytes of a view and the last does not, so both ways
        // of storing a text occur within one array.
        static const char* texts[] = {"", "a", "bb", "a text longer than twelve bytes"};
        ViewArrayBuilder<TextKind> b;
        for (size_t i = 0; i < n; ++i) {
          if (null_here()) {
            b.push_null();
          } else {
            b.push_value(std::string_view(texts[pick(4)]));
          }
        }
        return std::make_unique<Utf8ViewArray>(std::move(b).finish());
      }
      case PhysicalType::Binary: {
        static const char* bytes[] = {"", "x", "xy"};
        BinaryArrayBuilder<int32_t, BytesKind> b;
        for (size_t i = 0; i < n; ++i) {
          if (null_here()) {
            b.push_null();
          } else {
            EXPECT_TRUE(b.try_push(std::string_view(bytes[pick(3)])).has_value());
          }
        }
        return b.take_boxed();
      }
      case PhysicalType::List: return list<int32_t>(t, n);
      case PhysicalType::LargeList: return list<int64_t>(t, n);
      case PhysicalType::Struct: {
        std::vector<ArrayRef> children;
        // The fields are filled for all n rows before the struct's validity is drawn, so null
        // struct rows lie over field values that may well differ between the operands.
        for (const Field& f : t.fields()) children.push_back(array(f.dtype, n));
        return std::make_unique<StructArray>(StructArray::new_checked(t, n, std::move(children), validity(n)));
      }
      case PhysicalType::Dictionary:
        return visit_dictionary_key(kind.key_type(), [&]<class K>(std::type_identity<K>) -> ArrayRef {
          // The dictionary has 1 to 4 values even when n is 0, so pick(d) has a valid range and
          // each key is below d. Such small keys fit every key type, Int8 included.
          const size_t d = 1 + pick(4);
          std::vector<std::optional<K>> keys;
          for (size_t i = 0; i < n; ++i) keys.push_back(null_here() ? std::nullopt : std::optional<K>(K(pick(d))));
          // The values are drawn like any other array, so a dictionary can hold nulls and repeats,
          // and different keys may select equal values.
          auto a = DictionaryArray<K>::try_new(t, PrimitiveArray<K>::from_options(keys), array(t.dictionary_values(), d));
          return std::make_unique<DictionaryArray<K>>(std::move(*a));
        });
      default:
        ADD_FAILURE() << "no generator for " << t.debug();
        return nullptr;
    }
  }

  // Each row gets 0 to 2 elements and the last offset sets the child's length. Draws of 2, 0 and 1
  // give offsets {0, 2, 2, 3} and a child of 3 elements; n = 0 leaves the single offset 0 and an
  // empty child.
  template <OffsetType O>
  ArrayRef list(const T& t, size_t n) {
    std::vector<O> offsets{0};
    for (size_t i = 0; i < n; ++i) offsets.push_back(offsets.back() + static_cast<O>(pick(3)));
    ArrayRef child = array(t.child().dtype, static_cast<size_t>(offsets.back()));
    return boxed(ListArray<O>::new_checked(t, OffsetsBuffer<O>::new_unchecked(Buffer<O>::from_slice(offsets)),
                                           std::move(child), validity(n)));
  }
};

// Every kernel of a list pair against the reference, the dynamic entry beside the null-aware forms, and both
// operands as a one-row broadcast value.
template <OffsetType O>
void check_list_pair(const ListArray<O>& l, const ListArray<O>& r, size_t& equal_rows) {
  // Both sides must have this many rows, as the reference loop indexes r by l's rows.
  const size_t n = l.len();
  Bits eq, ne, eq_m, ne_m;
  for (size_t i = 0; i < n; ++i) {
    const bool nulls = !l.is_valid(i) || !r.is_valid(i);
    const bool same = ref_eq(l, i, r, i);
    // Rows that are null on both sides are left out of the count, since they would satisfy the
    // caller's check without any element having been compared.
    equal_rows += same && !nulls;
    // A null on either side makes the plain forms report equal, while the missing forms treat null
    // as a value. For null against [1] the four bits are eq 1, ne 0, eq_m 0, ne_m 1; for null
    // against null they are 1, 0, 1, 0.
    eq.push_back(nulls || same);
    ne.push_back(!nulls && !same);
    eq_m.push_back(same);
    ne_m.push_back(!same);
  }
  EXPECT_EQ(bits_of(total_eq(l, r)), eq);
  EXPECT_EQ(bits_of(total_ne(l, r)), ne);
  EXPECT_EQ(bits_of(total_eq_missing(l, r)), eq_m);
  EXPECT_EQ(bits_of(total_ne_missing(l, r)), ne_m);
  EXPECT_EQ(bits_of(dyn_array_total_eq_missing(l, r)), eq_m);
  EXPECT_EQ(bits_of(dyn_array_total_ne_missing(l, r)), ne_m);

  // Row 0 of one operand becomes the broadcast value and is compared with all rows of the other,
  // then the roles swap.
  for (const ListArray<O>* side : {&r, &l}) {
    // An empty operand has no row 0 to take a value from.
    if (side->len() == 0) continue;
    // Row 0 may be null. Its elements are still taken as a plain array, so the value itself counts
    // as a valid list.
    ArrayRef value = side->value_unchecked(0);
    const ListArray<O>& other = side == &r ? l : r;
    Bits want_eq, want_eq_m;
    for (size_t i = 0; i < n; ++i) {
      // A null row starts out as not the same and its elements are never compared. For a valid row
      // the loop runs only if the lengths agree and stops at the first difference; an empty row
      // against an empty value stays the same without a single step.
      bool same = other.is_valid(i);
      if (same) {
        auto [s, e] = other.range(i);
        same = e - s == value->len();
        for (size_t k = 0; same && k < value->len(); ++k) same = ref_eq(other.values(), s + k, *value, k);
      }
      // A null row counts as equal in the plain form but not in the missing form, where the valid
      // broadcast value differs from null.
      want_eq.push_back(!other.is_valid(i) || same);
      want_eq_m.push_back(same);
    }
    EXPECT_EQ(bits_of(total_eq_scalar(other, *value)), want_eq);
    EXPECT_EQ(bits_of(total_eq_missing_scalar(other, *value)), want_eq_m);
    Bits want_ne = want_eq, want_ne_m = want_eq_m;
    for (size_t i = 0; i < n; ++i) {
      // On a null row want_eq is 1 and want_ne is 0, while want_eq_m is 0 and want_ne_m is 1, so
      // each pair remains an exact complement.
      want_ne[i] = other.is_valid(i) && !want_eq[i];
      want_ne_m[i] = !want_eq_m[i];
    }
    EXPECT_EQ(bits_of(total_ne_scalar(other, *value)), want_ne);
    EXPECT_EQ(bits_of(total_ne_missing_scalar(other, *value)), want_ne_m);
  }
}

T dict(IntegerType k, T values) { return T::dictionary(k, std::move(values), false); }
T struct_type(std::vector<std::pair<std::string, T>> fields) {
  std::vector<Field> out;
  for (auto& [name, t] : fields) out.emplace_back(NameStr(name), t, true);
  return T::struct_(std::move(out));
}

template <OffsetType O>
void run_random_lists(const T& child, uint64_t seed) {
  Gen g(seed);
  size_t equal_rows = 0;
  // The lengths cover no rows, a single row, both sides of 64 bits and a run that needs more than
  // two 64-bit words.
  for (size_t n : {0, 1, 63, 64, 65, 130}) {
    const T t = list_default_dtype<O>(child);
    // Sliced operands at different row (and so validity bit) offsets.
    ArrayRef a = g.list<O>(t, n + 3);
    ArrayRef b = g.list<O>(t, n + 61);
    // After slicing, row 0 sits at position 3 on the left and 61 on the right. With n = 64 the
    // left rows occupy positions 3 to 66 and the right ones 61 to 124, so neither run is aligned
    // to 64 and the two are shifted against each other.
    a->slice(3, n);
    b->slice(61, n);
    check_list_pair(array_cast<ListArray<O>>(*a), array_cast<ListArray<O>>(*b), equal_rows);
  }
  // The count runs over all lengths of this child type. Were it zero, the checks above would have
  // passed without ever seeing two valid rows that match.
  EXPECT_GT(equal_rows, 0u) << "the generator made no equal valid rows";
}

TEST(ListComparisonTest, EveryChildArmAgainstRowByRowReference) {
  const T child_types[] = {
      T::int8(), T::int16(), T::int32(), T::int64(), T::int128(), T::uint8(), T::uint16(), T::uint32(), T::uint64(),
      T::float32(), T::float64(), T::boolean(), T::utf8_view(), T::binary(), T::null(),
      dict(IntegerType::UInt32, T::utf8_view()), dict(IntegerType::Int8, T::float64()),
      T::list_of(T::int32()), T::large_list_of(T::utf8_view()), T::large_list_of(T::list_of(T::int64())),
      struct_type({{"a", T::int32()}, {"b", T::utf8_view()}}), struct_type({{"s", struct_type({{"x", T::boolean()}})}}),
      T::large_list_of(struct_type({{"a", T::float64()}})),
  };
  // Each run takes a seed of its own: the first child type uses 1 for 32-bit offsets and 2 for
  // 64-bit ones, the next 3 and 4. Adding a type in the middle of the list changes the data of
  // those after it.
  uint64_t seed = 1;
  for (const T& child : child_types) {
    SCOPED_TRACE(child.debug());
    run_random_lists<int32_t>(child, seed++);
    run_random_lists<int64_t>(child, seed++);
  }
}

TEST(ListComparisonTest, RowRulesOfFlatAndNestedElements) {
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ListArray<int64_t> l, r;
    Bits eq, eq_missing;
  };
  // Builds the child of a list of lists, so the offsets passed here cut integers into inner lists
  // and the outer list_of call cuts those inner lists into rows.
  auto inner = [](std::vector<std::optional<int64_t>> v, std::vector<int64_t> offsets, std::optional<Bits> valid) {
    return boxed(list_of<int64_t>(i64s(std::move(v)), std::move(offsets), std::move(valid)));
  };
  // In the first case the rows are [1], null, null, [2] against [1], null, [3], null. The plain
  // form gives 1 throughout, as each later row has a null on some side; the null-aware form gives
  // 1, 1, 0, 0. The third case shows that only null rows are excused: a null element inside valid
  // rows makes even the plain form report 0.
  Case cases[] = {
      {"null rows: values-only set, null-aware by the two validities",
       list_of<int64_t>(i64s({1, 2}), {0, 1, 1, 1, 2}, Bits{1, 0, 0, 1}),
       list_of<int64_t>(i64s({1, 3}), {0, 1, 1, 2, 2}, Bits{1, 0, 1, 0}), {1, 1, 1, 1}, {1, 1, 0, 0}},
      {"lengths and elements",
       list_of<int64_t>(i64s({1, 2, 3, 1, std::nullopt}), {0, 2, 3, 3, 5}),
       list_of<int64_t>(i64s({1, 2, 3, 4, 1, std::nullopt}), {0, 2, 4, 4, 6}), {1, 0, 1, 1}, {1, 0, 1, 1}},
      {"a null element never equals a value",
       list_of<int64_t>(i64s({std::nullopt}), {0, 1}), list_of<int64_t>(i64s({1}), {0, 1}), {0}, {0}},
      // [[1, 2], null] | [[1, 2], []] | [[]] | [] against [[1, 2], null] | [[1, 2], null] | [] | [].
      {"lists of lists: a null inner list equals only a null one",
       list_of<int64_t>(inner({1, 2, 1, 2}, {0, 2, 2, 4, 4, 4}, Bits{1, 0, 1, 1, 1}), {0, 2, 4, 5, 5}),
       list_of<int64_t>(inner({1, 2, 1, 2}, {0, 2, 2, 4, 4}, Bits{1, 0, 1, 0}), {0, 2, 4, 4, 4}), {1, 0, 0, 1},
       {1, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bits_of(total_eq(c.l, c.r)), c.eq);
    EXPECT_EQ(bits_of(total_eq_missing(c.l, c.r)), c.eq_missing);
  }

  // The kernels' total order makes NaN equal NaN; arrays_equal keeps the IEEE rule.
  const ListArray<int32_t> a = list_of<int32_t>(f64s({nan, -0.0}), {0, 2});
  // The zeros differ in sign but are equal as numbers on both paths, so the NaN alone causes
  // arrays_equal to return false below.
  const ListArray<int32_t> b = list_of<int32_t>(f64s({nan, 0.0}), {0, 2});
  EXPECT_EQ(bits_of(total_eq(a, b)), (Bits{1}));
  EXPECT_EQ(bits_of(total_ne(a, b)), (Bits{0}));
  EXPECT_FALSE(arrays_equal(a, b));

  // An empty value matches exactly the null rows and the empty rows.
  const ListArray<int64_t> rows = list_of<int64_t>(i64s({1}), {0, 1, 1, 1}, Bits{1, 1, 0});
  // The rows are [1], an empty list and null. The null row passes here only because the plain form
  // reports nulls as equal; the missing form on the next line reports it as different from the
  // empty value.
  EXPECT_EQ(bits_of(total_eq_scalar(rows, *i64s({}))), (Bits{0, 1, 1}));
  EXPECT_EQ(bits_of(total_ne_missing_scalar(rows, *i64s({}))), (Bits{1, 0, 1}));
}

TEST(ListComparisonTest, RefusedChildKindsAndAssertions) {
  const std::string fsl_text =
      "not yet implemented: Comparison of FixedSizeListArray is not supported without dtype-array feature";
  const T fsl = fixed_size_list_type_of(T::int32(), 2, true);
  const T map = T::map(Field(NameStr("entries"), struct_type({{"key", T::int32()}, {"value", T::int32()}}), false), false);
  struct Refusal {
    T child;
    std::string text;
  };
  const Refusal refusals[] = {
      {fsl, fsl_text},
      {map, "not yet implemented: Comparison of MapArrays is not yet supported"},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.child.debug());
    // Refused before any row is read, also without rows.
    const ListArray<int64_t> empty = ListArray<int64_t>::new_empty(T::large_list_of(c.child));
    EXPECT_PANIC_AT(total_eq(empty, empty), c.text);
    EXPECT_PANIC_AT(total_ne_missing(empty, empty), c.text);
    // The dynamic entry gets arrays of the refused type itself, not lists of it, so the refusal is
    // checked at the top level too.
    EXPECT_PANIC_AT(dyn_array_total_eq_missing(*new_null_array(c.child, 1), *new_null_array(c.child, 1)), c.text);
  }

  // One level down the refusal waits for a row that reaches the inner lists, an empty one included.
  auto nested = [&](std::vector<int64_t> offsets, Bits valid) {
    // The outer list's child is an inner list array with no rows, so the offsets {0, 0} describe
    // one empty outer row and valid decides whether that row is null.
    const T inner_type = T::large_list_of(fsl);
    return list_of<int64_t>(boxed(ListArray<int64_t>::new_empty(inner_type)), std::move(offsets), std::move(valid));
  };
  const ListArray<int64_t> nulls = nested({0, 0}, Bits{0});
  // The null row is settled by validity alone, so the element comparison that would refuse is not
  // reached.
  EXPECT_EQ(bits_of(total_eq_missing(nulls, nulls)), (Bits{1}));
  const ListArray<int64_t> empty_row = nested({0, 0}, Bits{1});
  // The same offsets with a valid row do panic, although there is no element to compare.
  EXPECT_PANIC_AT(total_eq(empty_row, empty_row), fsl_text);

  const ListArray<int64_t> two = list_of<int64_t>(i64s({1}), {0, 1, 1});
  const ListArray<int64_t> three = list_of<int64_t>(i64s({1}), {0, 1, 1, 1});
  EXPECT_PANIC_AT(total_eq(two, three), "assertion `left == right` failed\n  left: 2\n right: 3");
  const ListArray<int64_t> floats = list_of<int64_t>(f64s({1, 2}), {0, 1, 2});
  // Both full list types appear in the message, the left operand's first, so the expected text is
  // built from their debug form.
  const std::string types = "assertion `left == right` failed\n  left: " + two.dtype().debug() +
                            "\n right: " + floats.dtype().debug();
  EXPECT_PANIC_AT(total_ne(two, floats), types);
  EXPECT_PANIC_AT(dyn_array_total_eq_missing(two, floats), types);
  // A broadcast value is checked against the element type of the list, hence Int64 and Float64
  // here instead of the two list types above.
  EXPECT_PANIC_AT(total_eq_scalar(two, *f64s({1})),
               "assertion `left == right` failed\n  left: Int64\n right: Float64");
  // Child Fields that differ only in their name are different types.
  const ListArray<int64_t> renamed = ListArray<int64_t>::new_checked(
      T::large_list(Field(NameStr("element"), T::int64(), true)), two.offsets(), i64s({1}), std::nullopt);
  EXPECT_PANIC_AT(total_eq(two, renamed), "assertion `left == right` failed");
  EXPECT_PANIC_AT(total_eq(NullArray::of_len(3), NullArray::of_len(4)), "assertion failed: self.len() == other.len()");
}

TEST(StructComparisonTest, FieldWiseRowsAndNulls) {
  auto ab = [](std::vector<std::optional<int64_t>> a, std::vector<std::optional<int64_t>> b,
               std::optional<Bits> valid = std::nullopt, std::string second = "b") {
    // The row count is taken before a is moved into the children, after which its size could no
    // longer be relied on.
    const size_t n = a.size();
    std::vector<ArrayRef> children;
    children.push_back(i64s(std::move(a)));
    children.push_back(i64s(std::move(b)));
    return struct_of({"a", second}, std::move(children), n, std::move(valid));
  };
  struct Case {
    const char* name;
    StructArray l, r;
    Bits eq, ne, eq_missing, ne_missing;
  };
  // In the last case the second field is called "c" on one side. The plain form then gives 0 even
  // for the row that is null on both sides, unlike its usual rule for nulls, while the missing
  // form still gives 1 there. With matching names, a null on one side gives 1 in the plain form
  // and 0 in the missing one.
  Case cases[] = {
      {"field-wise", ab({1, 2}, {10, 20}), ab({1, 3}, {10, 20}), {1, 0}, {0, 1}, {1, 0}, {0, 1}},
      {"null on both sides, whatever the fields hold", ab({1, 2}, {10, 20}, Bits{1, 0}),
       ab({1, 3}, {10, 20}, Bits{1, 0}), {1, 1}, {0, 0}, {1, 1}, {0, 0}},
      {"null on one side", ab({1, 2}, {10, 20}, Bits{1, 0}), ab({1, 2}, {10, 20}), {1, 1}, {0, 0}, {1, 0}, {0, 1}},
      {"a null field value equals only a null one", ab({1, std::nullopt}, {std::nullopt, 2}),
       ab({1, 1}, {std::nullopt, 2}), {1, 0}, {0, 1}, {1, 0}, {0, 1}},
      {"field names differ: only rows null on both sides are equal", ab({1, 2}, {10, 20}, Bits{1, 0}),
       ab({1, 2}, {10, 20}, Bits{1, 0}, "c"), {0, 0}, {1, 1}, {0, 1}, {1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bits_of(total_eq(c.l, c.r)), c.eq);
    EXPECT_EQ(bits_of(total_ne(c.l, c.r)), c.ne);
    EXPECT_EQ(bits_of(total_eq_missing(c.l, c.r)), c.eq_missing);
    EXPECT_EQ(bits_of(total_ne_missing(c.l, c.r)), c.ne_missing);
  }

  const StructArray one = struct_of({"a"}, [] {
    std::vector<ArrayRef> v;
    v.push_back(i64s({1, 2}));
    return v;
  }(), 2);
  // Field a matches in both rows, yet one field against two makes all rows unequal, without a
  // panic.
  EXPECT_EQ(bits_of(total_eq(one, ab({1, 2}, {1, 2}))), (Bits{0, 0}));
  EXPECT_EQ(bits_of(total_ne(one, ab({1, 2}, {1, 2}))), (Bits{1, 1}));
  const StructArray no_fields = struct_of({}, {}, 3, Bits{1, 0, 1});
  // With no fields to compare, validity alone decides: rows 0 and 2 are valid on both sides and
  // equal, row 1 is null on the left only.
  EXPECT_EQ(bits_of(total_eq_missing(no_fields, struct_of({}, {}, 3))), (Bits{1, 0, 1}));
  EXPECT_PANIC_AT(total_eq(ab({1}, {1}), ab({1, 2}, {1, 2})), "assertion `left == right` failed\n  left: 1\n right: 2");
}

TEST(DictionaryComparisonTest, EveryKeyTypeAgainstDecodedValues) {
  uint64_t seed = 100;
  // Runs one key type over one value type. The seed advances with each call, so the data depends
  // on the order in which key types and value types are visited.
  auto run = [&]<class K>(std::type_identity<K>, const T& values) {
    Gen g(seed++);
    const T t = dict(DictionaryKeyTraits<K>::kIntegerType, values);
    for (size_t n : {0, 1, 70, 200}) {
      // The operands are two separate draws with a dictionary each, so the same key usually means
      // something different on the two sides and comparing keys would give wrong answers.
      ArrayRef l = g.array(t, n);
      ArrayRef r = g.array(t, n);
      Bits eq, ne;
      for (size_t i = 0; i < n; ++i) {
        // Decoding both sides: two valid keys compare the values they select, null-aware; key nulls decide
        // the rest (a null key never equals a valid key, even one selecting a null value).
        eq.push_back(ref_eq(*l, i, *r, i));
        // The null-aware forms give a definite answer for each row, so ne is the plain negation of
        // eq.
        ne.push_back(!eq.back());
      }
      const auto& a = array_cast<DictionaryArray<K>>(*l);
      const auto& b = array_cast<DictionaryArray<K>>(*r);
      EXPECT_EQ(bits_of(total_eq_missing(a, b)), eq);
      EXPECT_EQ(bits_of(total_ne_missing(a, b)), ne);
      EXPECT_EQ(bits_of(dyn_array_total_eq_missing(a, b)), eq);
      EXPECT_EQ(bits_of(dyn_array_total_ne_missing(a, b)), ne);
    }
  };
  for (const T& values : {T::float64(), T::utf8_view(), T::large_list_of(T::int32())}) {
    SCOPED_TRACE(values.debug());
// Expands to one call of run per key type. The list passes a second argument that is not needed
// here, since run looks up the integer type through DictionaryKeyTraits.
#define VEXIL_RUN_KEY(K, I) run(std::type_identity<K>{}, values);
    VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_RUN_KEY)
#undef VEXIL_RUN_KEY
  }
}

TEST(DictionaryComparisonTest, ValuesNotKeysDecide) {
  // Large dictionaries (no pair table) and small ones give the same answers: equal values under different keys
  // are equal, the same key over different values is not, keys selecting null values are equal.
  auto dictionary = [](std::vector<std::optional<uint16_t>> keys, ArrayRef values) {
    // The type is derived from the values before they are moved into the array below.
    T t = dict(IntegerType::UInt16, values->dtype());
    return std::move(*DictionaryArray<uint16_t>::try_new(std::move(t), PrimitiveArray<uint16_t>::from_options(keys),
                                                          std::move(values)));
  };
  for (size_t extra : {0, 5000}) {
    SCOPED_TRACE(extra);
    std::vector<std::optional<int64_t>> lv{7, 8, std::nullopt}, rv{8, 9, 7, std::nullopt};
    for (size_t k = 0; k < extra; ++k) {
      // The padding counts up from 100 on the left and down from -1 on the right. It matches
      // nothing on the other side and no key selects it, so both sizes must give the same bits.
      lv.push_back(100 + static_cast<int64_t>(k));
      rv.push_back(-1 - static_cast<int64_t>(k));
    }
    const auto l = dictionary({0, 1, 2, std::nullopt, 2, std::nullopt}, i64s(lv));
    const auto r = dictionary({2, 1, 3, 3, std::nullopt, std::nullopt}, i64s(rv));
    // The keys select 7, 8, a null value, null key, a null value, null key on the left and 7, 9, a
    // null value, a null value, null key, null key on the right. Row 2 is equal as two null
    // values, rows 3 and 4 set a null key against a null value and differ, and row 5 has two null
    // keys.
    EXPECT_EQ(bits_of(total_eq_missing(l, r)), (Bits{1, 0, 1, 0, 0, 1}));
  }
  const auto two = dictionary({0, 0}, i64s({1}));
  EXPECT_PANIC_AT(total_eq_missing(two, dictionary({0}, i64s({1}))),
               "assertion `left == right` failed\n  left: 2\n right: 1");
  // Values of different types stop at the first row with two valid keys, and only then.
  EXPECT_EQ(bits_of(total_eq_missing(dictionary({std::nullopt}, i64s({1})), dictionary({std::nullopt}, f64s({1})))),
            (Bits{1}));
  EXPECT_PANIC_AT(total_eq_missing(dictionary({0}, i64s({1})), dictionary({0}, f64s({1}))),
               "assertion `left == right` failed\n  left: Int64\n right: Float64");
}

TEST(DictionaryComparisonTest, LargeTextDictionariesOverSeveralBlocks) {
  // Dictionaries too large for a pair table, over more rows than one decoding block: values numbered by content
  // (their count at most the rows) or decoded in blocks (more values than rows). A dictionary repeats texts
  // under other keys; most keys select among its first values, so that equal rows are common.
  std::mt19937_64 rng(5);
  // The engine is captured by reference, so the left and right calls continue one stream and draw
  // different keys.
  auto text_dictionary = [&](size_t distinct, size_t n) {
    ViewArrayBuilder<TextKind> values;
    for (size_t k = 0; k < distinct; ++k) {
      if (k % 97 == 0) {
        values.push_null();
      } else {
        // Numbers repeat after distinct / 2 positions. With 3000 values, k = 1 and k = 1501 both
        // give 7919 % 1500 = 419 and, both being odd, the same text "value 419". Even positions
        // get the suffix, which takes a text such as "value 838 long" past the 12 inline bytes.
        // The view points into a temporary string that lives until this call ends.
        values.push_value(
            std::string_view("value " + std::to_string((k * 7919) % (distinct / 2)) + (k % 2 ? "" : " long")));
      }
    }
    std::vector<std::optional<uint32_t>> keys;
    for (size_t i = 0; i < n; ++i) {
      // One draw decides the kind of key: about one in eleven is null, and of the others about a
      // third range over the whole dictionary while the rest stay below 40.
      const uint64_t pick = rng();
      keys.push_back(pick % 11 == 0 ? std::nullopt
                                    : std::optional<uint32_t>(static_cast<uint32_t>(
                                          pick % 3 == 0 ? rng() % distinct : rng() % 40)));
    }
    ArrayRef v = std::make_unique<Utf8ViewArray>(std::move(values).finish());
    return std::move(*DictionaryArray<uint32_t>::try_new(dict(IntegerType::UInt32, T::utf8_view()),
                                                          PrimitiveArray<uint32_t>::from_options(keys), std::move(v)));
  };
  struct Case {
    size_t left_values, right_values, rows;
  };
  // The dictionaries sum to 5000 values in the first case and 11000 in the second, so the sum
  // falls on either side of the 9000 rows, although each dictionary alone is smaller than that.
  for (const Case& c : {Case{3000, 2000, 9000}, Case{6000, 5000, 9000}}) {
    SCOPED_TRACE(c.left_values);
    const auto l = text_dictionary(c.left_values, c.rows);
    const auto r = text_dictionary(c.right_values, c.rows);
    Bits eq, ne;
    size_t equal = 0;
    for (size_t i = 0; i < c.rows; ++i) {
      eq.push_back(ref_eq(l, i, r, i));
      ne.push_back(!eq.back());
      // Rows with two null keys are equal as well but not counted, so the check below needs
      // matches between valid keys.
      equal += eq.back() && l.is_valid(i);
    }
    EXPECT_GT(equal, 0u);
    EXPECT_EQ(bits_of(total_eq_missing(l, r)), eq);
    EXPECT_EQ(bits_of(total_ne_missing(l, r)), ne);
  }
}

TEST(DynArrayComparisonTest, FlatKindsAndRefusals) {
  EXPECT_EQ(bits_of(dyn_array_total_eq_missing(*i64s({1, std::nullopt, 3}), *i64s({1, std::nullopt, 4}))),
            (Bits{1, 1, 0}));
  // NaN against NaN is not reported as different, the same total order the list kernels use for
  // their elements.
  EXPECT_EQ(bits_of(dyn_array_total_ne_missing(*f64s({std::numeric_limits<double>::quiet_NaN()}),
                                               *f64s({std::numeric_limits<double>::quiet_NaN()}))),
            (Bits{0}));
  EXPECT_EQ(bits_of(dyn_array_total_eq_missing(NullArray::of_len(2), NullArray::of_len(2))), (Bits{1, 1}));
  EXPECT_EQ(bits_of(dyn_array_total_ne_missing(NullArray::of_len(2), NullArray::of_len(2))), (Bits{0, 0}));
  EXPECT_PANIC_AT(dyn_array_total_eq_missing(*i64s({1}), *f64s({1})),
               "assertion `left == right` failed\n  left: Int64\n right: Float64");
  const T fsl = fixed_size_list_type_of(T::int32(), 2, true);
  // The arrays have no rows, so the refusal depends on the type alone.
  EXPECT_PANIC_AT(dyn_array_total_ne_missing(*new_null_array(fsl, 0), *new_null_array(fsl, 0)),
               "not yet implemented: Comparison of FixedSizeListArray is not supported without dtype-array feature");
  // A struct field the entry cannot compare stops the struct comparison with the entry's text.
  std::vector<ArrayRef> l, r;
  // Both operands have the same type and a single null row in the field, so neither a type
  // mismatch nor a length mismatch can stop the comparison first.
  l.push_back(new_null_array(fsl, 1));
  r.push_back(new_null_array(fsl, 1));
  EXPECT_PANIC_AT(dyn_array_total_eq_missing(struct_of({"f"}, std::move(l), 1), struct_of({"f"}, std::move(r), 1)),
               "not yet implemented: Comparison of FixedSizeListArray");
}

}  // namespace
}  // namespace vexil::compute
