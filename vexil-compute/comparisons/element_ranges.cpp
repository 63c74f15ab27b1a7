/*
 * Builds comparators that tell whether n consecutive elements of one array equal n of another, for
 * element types known only at run time. make_range_eq checks the data types and lets
 * with_element_ranges choose a comparator; flat ones are wrapped in RangesNode, while nodes for
 * lists, structs and dictionaries call make_range_eq again for their children, so the tree follows
 * the nesting of the type. List and struct nodes build their children in the first eq call and
 * keep them. They hold references to their arrays, which must outlive them.
 */
#include "vexil-compute/comparisons/element_ranges.h"

#include <vector>

#include "vexil-arrow/array/dictionary/dictionary.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/struct_/struct_.h"

namespace vexil::compute::detail {

using arrow::Array;
using arrow::Bitmap;

void check_same_dtype(const arrow::ArrowDataType& left, const arrow::ArrowDataType& right) {
  if (!(left == right)) [[unlikely]] {
    panic("assertion `left == right` failed\n  left: " + left.debug() + "\n right: " + right.debug());
  }
}

// Accepts only the three kinds listed; any other value reaches the unreachable default, so callers
// must have handled the supported kinds before.
void refuse_kind(arrow::PhysicalType type) {
  switch (type) {
    case arrow::PhysicalType::FixedSizeList:
      panic("not yet implemented: Comparison of FixedSizeListArray is not supported without dtype-array feature");
    case arrow::PhysicalType::Union:
      panic("not yet implemented: Comparison of UnionArrays is not yet supported");
    case arrow::PhysicalType::Map:
      panic("not yet implemented: Comparison of MapArrays is not yet supported");
    default:
      VEXIL_UNREACHABLE();
  }
}

namespace {

// Puts a comparator known at compile time behind the virtual RangeEq interface, so the virtual
// call is paid once per range and not once per element.
template <class Ranges>
class RangesNode final : public RangeEq {
 public:
  explicit RangesNode(Ranges r) : ranges_(std::move(r)) {}
  bool eq(size_t lo, size_t ro, size_t n) const override { return ranges_.eq(lo, ro, n); }

 private:
  Ranges ranges_;
};

// Inner lists: validity, then lengths, then the elements. The element comparator is chosen when the first range
// reaches this level, as a nested comparison chooses its arm before it looks at any element.
template <arrow::OffsetType O>
class ListNode final : public RangeEq {
 public:
  ListNode(const arrow::ListArray<O>& l, const arrow::ListArray<O>& r)
      : l_(l), r_(r), lv_(nulls_of(l)), rv_(nulls_of(r)) {}

  bool eq(size_t lo, size_t ro, size_t n) const override {
    // Stands before the loop, so the element comparator is chosen even when n is 0 or every list
    // in the range is null. Later calls reuse it.
    if (!inner_) inner_ = make_range_eq(l_.values(), r_.values());
    const O* a = l_.offsets().data();
    const O* b = r_.offsets().data();
    for (size_t k = 0; k < n; ++k) {
      const size_t i = lo + k;
      const size_t j = ro + k;
      const bool va = valid_at(lv_, i);
      if (va != valid_at(rv_, j)) return false;
      // Both lists are null and therefore equal; their offsets are skipped, as the spans under two
      // null rows may differ in length.
      if (!va) continue;
      // Lengths are compared, not offsets, since equal lists may start at different places. With
      // offsets {0, 2, 5} and {3, 5, 8}, row 1 has length 3 on both sides, and elements 2 to 4 of
      // the left values are compared with 5 to 7 of the right.
      const int64_t len = static_cast<int64_t>(a[i + 1]) - static_cast<int64_t>(a[i]);
      if (len != static_cast<int64_t>(b[j + 1]) - static_cast<int64_t>(b[j])) return false;
      if (!inner_->eq(static_cast<size_t>(a[i]), static_cast<size_t>(b[j]), static_cast<size_t>(len))) return false;
    }
    return true;
  }

 private:
  const arrow::ListArray<O>& l_;
  const arrow::ListArray<O>& r_;
  const Bitmap* lv_;
  const Bitmap* rv_;
  mutable std::unique_ptr<RangeEq> inner_;
};

// Struct elements: both null, or both valid with every field equal at that position.
class StructNode final : public RangeEq {
 public:
  StructNode(const arrow::StructArray& l, const arrow::StructArray& r)
      : l_(l), r_(r), lv_(nulls_of(l)), rv_(nulls_of(r)) {}

  bool eq(size_t lo, size_t ro, size_t n) const override {
    // A separate flag marks the build as done, because a struct without fields leaves fields_
    // empty. Indexing the right children by the left count relies on both arrays having the same
    // data type.
    if (!built_) {
      for (size_t f = 0; f < l_.num_children(); ++f) fields_.push_back(make_range_eq(l_.child(f), r_.child(f)));
      built_ = true;
    }
    // With no validity on either side, each field can compare the whole range in one call instead
    // of one call per row and field.
    if (lv_ == nullptr && rv_ == nullptr) {
      for (const auto& f : fields_) {
        if (!f->eq(lo, ro, n)) return false;
      }
      return true;
    }
    // Field values under a null struct element are never compared.
    return walk_ranges(lv_, lo, rv_, ro, n, [this](size_t i, size_t j) {
      for (const auto& f : fields_) {
        if (!f->eq(i, j, 1)) return false;
      }
      return true;
    });
  }

 private:
  const arrow::StructArray& l_;
  const arrow::StructArray& r_;
  const Bitmap* lv_;
  const Bitmap* rv_;
  mutable std::vector<std::unique_ptr<RangeEq>> fields_;
  mutable bool built_ = false;
};

}  // namespace

template <arrow::DictionaryKey K>
DictionaryPairs<K>::DictionaryPairs(const arrow::DictionaryArray<K>& l, const arrow::DictionaryArray<K>& r,
                                    size_t expected_pairs)
    : lk_(l.keys().values().data()), rk_(r.keys().values().data()), lvalues_(l.values()), rvalues_(r.values()),
      expected_pairs_(expected_pairs) {}

template <arrow::DictionaryKey K>
DictionaryPairs<K>::~DictionaryPairs() = default;

// Prepares the value comparator and, for small dictionaries, the table of all pairs. Testing ld
// for 0 first keeps the division defined, and bounding rd by kMaxTable / ld keeps ld * rd from
// overflowing. Dictionaries of 3 and 4 values need 12 comparisons, so within that bound the table
// is built for 12 expected pairs but not for 11.
template <arrow::DictionaryKey K>
void DictionaryPairs<K>::build() const {
  values_ = make_range_eq(lvalues_, rvalues_);
  const size_t ld = lvalues_.len();
  const size_t rd = rvalues_.len();
  // Small dictionaries: every value pair once, so each row reads one byte instead of comparing values. Only
  // when the table costs no more comparisons than the rows would.
  if (ld != 0 && rd <= kMaxTable / ld && ld * rd <= expected_pairs_) {
    table_width_ = rd;
    table_.resize(ld * rd);
    for (size_t a = 0; a < ld; ++a) {
      // The table is laid out by left value with width rd: for rd = 4 the pair (2, 1) is stored at
      // 2 * 4 + 1 = 9.
      for (size_t b = 0; b < rd; ++b) table_[a * rd + b] = values_->eq(a, b, 1) ? 1 : 0;
    }
  }
  built_ = true;
}

namespace {

template <arrow::DictionaryKey K>
class DictionaryNode final : public RangeEq {
 public:
  // The ranges to be compared are not known at construction, so the left array's full length
  // stands in as the expected number of pairs.
  DictionaryNode(const arrow::DictionaryArray<K>& l, const arrow::DictionaryArray<K>& r)
      : pairs_(l, r, l.len()), lv_(nulls_of(l)), rv_(nulls_of(r)) {}

  bool eq(size_t lo, size_t ro, size_t n) const override {
    // The validities passed here belong to the rows of the dictionary arrays; the callback gets
    // row positions, not keys.
    return walk_ranges(lv_, lo, rv_, ro, n, [this](size_t i, size_t j) { return pairs_.eq(i, j); });
  }

 private:
  DictionaryPairs<K> pairs_;
  const Bitmap* lv_;
  const Bitmap* rv_;
};

}  // namespace

std::unique_ptr<RangeEq> make_list_node_i32(const Array& l, const Array& r) {
  return std::make_unique<ListNode<int32_t>>(typed_as<arrow::ListArray<int32_t>>(l),
                                             typed_as<arrow::ListArray<int32_t>>(r));
}
std::unique_ptr<RangeEq> make_list_node_i64(const Array& l, const Array& r) {
  return std::make_unique<ListNode<int64_t>>(typed_as<arrow::ListArray<int64_t>>(l),
                                             typed_as<arrow::ListArray<int64_t>>(r));
}
std::unique_ptr<RangeEq> make_struct_node(const Array& l, const Array& r) {
  return std::make_unique<StructNode>(typed_as<arrow::StructArray>(l), typed_as<arrow::StructArray>(r));
}
// One K serves both downcasts, so l and r must have the same key type; make_range_eq compares the
// data types before it gets here.
std::unique_ptr<RangeEq> make_dictionary_node(arrow::IntegerType key, const Array& l, const Array& r) {
  return arrow::visit_dictionary_key(key, [&]<class K>(std::type_identity<K>) -> std::unique_ptr<RangeEq> {
    const auto& a = typed_as<arrow::DictionaryArray<K>>(l);
    return std::make_unique<DictionaryNode<K>>(a, typed_as<arrow::DictionaryArray<K>>(r));
  });
}

std::unique_ptr<RangeEq> make_range_eq(const Array& l, const Array& r) {
  check_same_dtype(l.dtype(), r.dtype());
  return with_element_ranges(l, r, []<class Ranges>(Ranges ranges) -> std::unique_ptr<RangeEq> {
    // A nested kind arrives as a finished node and is handed on as it is; wrapping it would add a
    // second virtual call per range.
    if constexpr (std::is_same_v<Ranges, NodeRanges>) {
      return std::move(ranges.node);
    } else {
      return std::make_unique<RangesNode<Ranges>>(std::move(ranges));
    }
  });
}

// The constructor, destructor and build are defined in this file, so the class is instantiated
// here for each key type to let other files link against it.
#define VEXIL_DICTIONARY_PAIRS(K, I) template class DictionaryPairs<K>;
VEXIL_FOR_EACH_DICTIONARY_KEY(VEXIL_DICTIONARY_PAIRS)
#undef VEXIL_DICTIONARY_PAIRS

}  // namespace vexil::compute::detail
