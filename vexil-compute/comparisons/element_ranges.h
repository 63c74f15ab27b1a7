/// Null-aware total equality of element ranges of two arrays of one data type: the element rule of the list,
/// dictionary and nested comparison kernels.
///
/// Two ranges l[lo, lo + n) and r[ro, ro + n) are equal when, position by position, both elements are null or
/// both are valid and equal under the total order of comparisons/native.h (NaN equals NaN). A comparator is
/// chosen once per call from the data type; the flat kinds (primitive, Boolean, byte strings, null) are plain
/// structs that the kernels inline into their row loops, and only nested kinds (lists, structs, dictionaries)
/// go through a virtual `RangeEq` node, once per range. Comparing ranges allocates nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-compute/comparisons/native.h"
#include "vexil-error/panic.h"

namespace vexil::compute::detail {

inline bool valid_at(const arrow::Bitmap* v, size_t i) { return v == nullptr || v->get_bit_unchecked(i); }

/// The validity of `a` when it holds a null, else null (a validity without unset bits is not read per element).
inline const arrow::Bitmap* nulls_of(const arrow::Array& a) {
  const arrow::Bitmap* v = a.validity();
  return v != nullptr && v->unset_bits() > 0 ? v : nullptr;
}

/// The downcast of the comparison kernels: the array object must be of the class its data type names.
template <class A>
const A& typed_as(const arrow::Array& a) {
  const A* t = arrow::array_as<A>(a);
  if (t == nullptr) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  return *t;
}

/// Panics with the equality assertion naming both data types unless they are structurally equal.
void check_same_dtype(const arrow::ArrowDataType& left, const arrow::ArrowDataType& right);

/// Panics with the refusal text of a kind without comparison kernels (fixed-size list, union, map).
[[noreturn]] void refuse_kind(arrow::PhysicalType type);

/// Position-by-position walk: two nulls equal, a null against a value unequal, two values by `eq(i, j)`.
template <class ValuesEq>
bool walk_ranges(const arrow::Bitmap* lv, size_t lo, const arrow::Bitmap* rv, size_t ro, size_t n, ValuesEq&& eq) {
  if (lv == nullptr && rv == nullptr) {
    for (size_t k = 0; k < n; ++k) {
      if (!eq(lo + k, ro + k)) return false;
    }
    return true;
  }
  for (size_t k = 0; k < n; ++k) {
    const bool a = valid_at(lv, lo + k);
    const bool b = valid_at(rv, ro + k);
    if (a != b) return false;
    if (a && !eq(lo + k, ro + k)) return false;
  }
  return true;
}

template <arrow::NativeType T>
struct PrimitiveRanges {
  const T* a;
  const T* b;
  const arrow::Bitmap* av;
  const arrow::Bitmap* bv;

  PrimitiveRanges(const arrow::PrimitiveArray<T>& l, const arrow::PrimitiveArray<T>& r)
      : a(l.values().data()), b(r.values().data()), av(nulls_of(l)), bv(nulls_of(r)) {}

  bool eq(size_t lo, size_t ro, size_t n) const {
    if (av == nullptr && bv == nullptr) {
      if constexpr (std::is_integral_v<T> || std::is_same_v<T, arrow::i128>) {
        // Integers compare as bytes; the branch-free loop suits the short ranges of list rows.
        if (n > 16) return std::memcmp(a + lo, b + ro, n * sizeof(T)) == 0;
      }
      bool all = true;
      for (size_t k = 0; k < n; ++k) all &= native_total_eq(a[lo + k], b[ro + k]);
      return all;
    }
    return walk_ranges(av, lo, bv, ro, n, [this](size_t i, size_t j) { return native_total_eq(a[i], b[j]); });
  }
  void prefetch(size_t i, size_t j) const {
    __builtin_prefetch(a + i);
    __builtin_prefetch(b + j);
  }
  void prefetch_values(size_t, size_t) const {}
};

struct BooleanRanges {
  const arrow::Bitmap* a;
  const arrow::Bitmap* b;
  const arrow::Bitmap* av;
  const arrow::Bitmap* bv;

  BooleanRanges(const arrow::BooleanArray& l, const arrow::BooleanArray& r)
      : a(&l.values()), b(&r.values()), av(nulls_of(l)), bv(nulls_of(r)) {}

  bool eq(size_t lo, size_t ro, size_t n) const {
    return walk_ranges(av, lo, bv, ro, n,
                       [this](size_t i, size_t j) { return a->get_bit_unchecked(i) == b->get_bit_unchecked(j); });
  }
  void prefetch(size_t, size_t) const {}
  void prefetch_values(size_t, size_t) const {}
};

/// Offset, view and fixed-size byte strings: equal lengths and equal bytes.
template <class A>
struct ByteRanges {
  const A* a;
  const A* b;
  const arrow::Bitmap* av;
  const arrow::Bitmap* bv;

  ByteRanges(const A& l, const A& r) : a(&l), b(&r), av(nulls_of(l)), bv(nulls_of(r)) {}

  bool eq(size_t lo, size_t ro, size_t n) const {
    return walk_ranges(av, lo, bv, ro, n, [this](size_t i, size_t j) {
      const auto x = arrow::value_bytes(a->value_unchecked(i));
      const auto y = arrow::value_bytes(b->value_unchecked(j));
      return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size()) == 0);
    });
  }
  // Random access (dictionary values): the views or offsets first, then the bytes they point to.
  void prefetch(size_t i, size_t j) const {
    if constexpr (requires { a->views(); }) {
      __builtin_prefetch(a->views().data() + i);
      __builtin_prefetch(b->views().data() + j);
    } else if constexpr (requires { a->offsets(); }) {
      __builtin_prefetch(a->offsets().data() + i);
      __builtin_prefetch(b->offsets().data() + j);
    }
  }
  void prefetch_values(size_t i, size_t j) const {
    if constexpr (requires { a->offsets(); } || requires { a->views(); }) {
      __builtin_prefetch(arrow::value_bytes(a->value_unchecked(i)).data());
      __builtin_prefetch(arrow::value_bytes(b->value_unchecked(j)).data());
    }
  }
};

/// Every element of a null array is null: any two ranges of equal length are equal.
struct NullRanges {
  bool eq(size_t, size_t, size_t) const { return true; }
  void prefetch(size_t, size_t) const {}
  void prefetch_values(size_t, size_t) const {}
};

/// A comparator of nested elements (lists, structs, dictionaries), reached once per range.
class RangeEq {
 public:
  virtual ~RangeEq() = default;
  virtual bool eq(size_t lo, size_t ro, size_t n) const = 0;
};

struct NodeRanges {
  std::unique_ptr<RangeEq> node;
  bool eq(size_t lo, size_t ro, size_t n) const { return node->eq(lo, ro, n); }
  void prefetch(size_t, size_t) const {}
  void prefetch_values(size_t, size_t) const {}
};

std::unique_ptr<RangeEq> make_list_node_i32(const arrow::Array& l, const arrow::Array& r);
std::unique_ptr<RangeEq> make_list_node_i64(const arrow::Array& l, const arrow::Array& r);
std::unique_ptr<RangeEq> make_struct_node(const arrow::Array& l, const arrow::Array& r);
std::unique_ptr<RangeEq> make_dictionary_node(arrow::IntegerType key, const arrow::Array& l, const arrow::Array& r);

/// The null-aware value equality of key pairs of two dictionary arrays: values[left key i] against
/// values[right key j]. Keys are never compared with each other. The value comparator is chosen at the first
/// pair (so values are never touched when no pair has two valid keys); small dictionaries are compared once
/// per value pair into a table.
template <arrow::DictionaryKey K>
class DictionaryPairs {
 public:
  /// `expected_pairs` bounds the work the table may take: it is built only when it has no more entries.
  DictionaryPairs(const arrow::DictionaryArray<K>& l, const arrow::DictionaryArray<K>& r, size_t expected_pairs);
  ~DictionaryPairs();

  /// The keys at left row i and right row j are valid.
  bool eq(size_t i, size_t j) const {
    if (!built_) [[unlikely]] build();
    const auto a = static_cast<uint64_t>(lk_[i]);
    const auto b = static_cast<uint64_t>(rk_[j]);
    if (has_table()) return table_[a * table_width_ + b] != 0;
    return values_->eq(static_cast<size_t>(a), static_cast<size_t>(b), 1);
  }

 private:
  static constexpr size_t kMaxTable = size_t{1} << 20;
  bool has_table() const { return !table_.empty(); }
  void build() const;

  const K* lk_;
  const K* rk_;
  const arrow::Array& lvalues_;
  const arrow::Array& rvalues_;
  size_t expected_pairs_;
  mutable std::unique_ptr<RangeEq> values_;
  mutable std::vector<uint8_t> table_;
  mutable size_t table_width_ = 0;
  mutable bool built_ = false;
};

#define VEXIL_EXTERN_DICTIONARY_PAIRS(K, I) extern template class DictionaryPairs<K>;
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_EXTERN_DICTIONARY_PAIRS)
#undef VEXIL_EXTERN_DICTIONARY_PAIRS

/// Calls `f(ranges)` with the comparator of the elements of `l` and `r`, chosen once from `l`'s physical kind
/// (their data types are equal: the caller has checked). Fixed-size lists, unions and maps are refused, and an
/// array object of another class than its data type names stops with the downcast panic (left side first).
template <class F>
decltype(auto) with_element_ranges(const arrow::Array& l, const arrow::Array& r, F&& f) {
  using arrow::PhysicalType;
  const arrow::PhysicalKind kind = l.dtype().to_physical_type();
  switch (kind.type) {
    case PhysicalType::Null:
      return f(NullRanges{});
    case PhysicalType::Boolean: {
      const auto& a = typed_as<arrow::BooleanArray>(l);
      return f(BooleanRanges(a, typed_as<arrow::BooleanArray>(r)));
    }
    case PhysicalType::Primitive:
      switch (kind.primitive_type()) {
#define VEXIL_RANGES_CASE(T, P, NAME)                                                    \
  case arrow::PrimitiveType::P: {                                                        \
    const auto& a = typed_as<arrow::PrimitiveArray<T>>(l);                               \
    return f(PrimitiveRanges<T>(a, typed_as<arrow::PrimitiveArray<T>>(r)));              \
  }
        VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_RANGES_CASE)
#undef VEXIL_RANGES_CASE
        default:
          panic(std::string("operator does not support primitive `") +
                std::string(arrow::primitive_type_name(kind.primitive_type())) + "`");
      }
    case PhysicalType::Binary: {
      const auto& a = typed_as<arrow::BinaryArray<int32_t>>(l);
      return f(ByteRanges<arrow::BinaryArray<int32_t>>(a, typed_as<arrow::BinaryArray<int32_t>>(r)));
    }
    case PhysicalType::LargeBinary: {
      const auto& a = typed_as<arrow::BinaryArray<int64_t>>(l);
      return f(ByteRanges<arrow::BinaryArray<int64_t>>(a, typed_as<arrow::BinaryArray<int64_t>>(r)));
    }
    case PhysicalType::Utf8: {
      const auto& a = typed_as<arrow::Utf8Array<int32_t>>(l);
      return f(ByteRanges<arrow::Utf8Array<int32_t>>(a, typed_as<arrow::Utf8Array<int32_t>>(r)));
    }
    case PhysicalType::LargeUtf8: {
      const auto& a = typed_as<arrow::Utf8Array<int64_t>>(l);
      return f(ByteRanges<arrow::Utf8Array<int64_t>>(a, typed_as<arrow::Utf8Array<int64_t>>(r)));
    }
    case PhysicalType::FixedSizeBinary: {
      const auto& a = typed_as<arrow::FixedSizeBinaryArray>(l);
      return f(ByteRanges<arrow::FixedSizeBinaryArray>(a, typed_as<arrow::FixedSizeBinaryArray>(r)));
    }
    case PhysicalType::BinaryView: {
      const auto& a = typed_as<arrow::BinaryViewArray>(l);
      return f(ByteRanges<arrow::BinaryViewArray>(a, typed_as<arrow::BinaryViewArray>(r)));
    }
    case PhysicalType::Utf8View: {
      const auto& a = typed_as<arrow::Utf8ViewArray>(l);
      return f(ByteRanges<arrow::Utf8ViewArray>(a, typed_as<arrow::Utf8ViewArray>(r)));
    }
    case PhysicalType::List:
      return f(NodeRanges{make_list_node_i32(l, r)});
    case PhysicalType::LargeList:
      return f(NodeRanges{make_list_node_i64(l, r)});
    case PhysicalType::Struct:
      return f(NodeRanges{make_struct_node(l, r)});
    case PhysicalType::Dictionary:
      return f(NodeRanges{make_dictionary_node(kind.key_type(), l, r)});
    case PhysicalType::FixedSizeList:
    case PhysicalType::Union:
    case PhysicalType::Map:
      refuse_kind(kind.type);
  }
  VEXIL_UNREACHABLE();
}

/// The comparator of `l` against `r` as a node, after the equality assertion on their data types.
std::unique_ptr<RangeEq> make_range_eq(const arrow::Array& l, const arrow::Array& r);

}  // namespace vexil::compute::detail
