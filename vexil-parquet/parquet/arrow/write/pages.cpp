/// Nesting descriptions and leaf arrays.
#include "vexil-parquet/parquet/arrow/write/pages.h"

#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/map/map.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/macros.h"

namespace vexil::parquet {

namespace {

// Splits a top-level column into its leaves in two parallel views. The recursive describe walks
// array and schema node together and collects the levels above each leaf, each with its own
// validity. leaf_arrays walks the array alone with an explicit stack and folds the ancestors'
// validities into the one bitmap of each leaf. Both go depth first, as does leaf_schema_nodes, so
// results pair up by position. slice_nesting_and_leaf then narrows one leaf and its description
// together to a range of rows.
std::optional<arrow::Bitmap> own_validity(const arrow::Array& a) {
  const arrow::Bitmap* v = a.validity();
  return v ? std::optional<arrow::Bitmap>(*v) : std::nullopt;
}

}  // namespace

size_t nesting_level_entries(const NestingLevel& level) {
  return std::visit(
      [](const auto& l) -> size_t {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, ListLevel<int32_t>> || std::is_same_v<L, ListLevel<int64_t>>) {
          // Entry i needs offsets i and i + 1, so there is one offset more than entries: offsets
          // 0, 2, 5 describe two lists.
          return l.offsets.len_proxy();
        } else {
          return l.length;
        }
      },
      level);
}

namespace {

// Builds the levels on the way down and appends to `out` only at a leaf. `parents` is taken by
// value, so each call extends its own copy and siblings never see each other's levels.
Status describe(const arrow::Array& array, const SchemaNode& node, Nesting parents, std::vector<Nesting>& out) {
  const bool is_optional = node.field_info().repetition != NodeRepetition::Required;
  const arrow::PhysicalType kind = array.dtype().to_physical_type().type;
  // The element node of a list-like group: the first child of its repeated first child.
  const auto element_of = [&](std::string_view what) -> Result<const SchemaNode*> {
    const auto* g = std::get_if<GroupType>(&node.node);
    // Both group layers are checked before anything is taken from them, because the callers then
    // use the element without further tests.
    if (g == nullptr || g->fields.empty() || !std::holds_alternative<GroupType>(g->fields.front().node)) {
      return EngineError::invalid_operation("Parquet type must be a group for a {} array", what);
    }
    const auto& inner = std::get<GroupType>(g->fields.front().node);
    if (inner.fields.empty()) return EngineError::invalid_operation("Parquet type must be a group for a {} array", what);
    return &inner.fields.front();
  };
  switch (kind) {
    case arrow::PhysicalType::List:
    case arrow::PhysicalType::Map: {
      // A map does not use `element`, but it needs the check: the unchecked std::get calls on the
      // key-value group below rely on it.
      VEXIL_ASSIGN_OR_RETURN(const SchemaNode* element,
                             element_of(kind == arrow::PhysicalType::Map ? "map" : "list"));
      const arrow::Array* child = nullptr;
      if (kind == arrow::PhysicalType::Map) {
        // The repeated key-value group is the entries struct: its level is required.
        const auto& m = arrow::array_cast<arrow::MapArray>(array);
        parents.push_back(ListLevel<int32_t>{m.offsets(), own_validity(array), is_optional});
        const auto& entries = arrow::array_cast<arrow::StructArray>(m.field());
        const auto& kv = std::get<GroupType>(std::get<GroupType>(node.node).fields.front().node);
        // A map thus adds two levels. For an optional map with a required key the description is
        // list, struct, primitive, with maximum repetition level 1 and definition level 2 (one for
        // the list, one for being optional).
        parents.push_back(StructLevel{std::nullopt, false, entries.len()});
        const size_t n = std::min(kv.fields.size(), entries.children().size());
        for (size_t i = 0; i < n; ++i) VEXIL_TRY(describe(*entries.children()[i], kv.fields[i], parents, out));
        return {};
      } else {
        const auto& l = arrow::array_cast<arrow::ListArray<int32_t>>(array);
        parents.push_back(ListLevel<int32_t>{l.offsets(), own_validity(array), is_optional});
        child = &l.values();
      }
      // There is a single child here, so the levels can be moved on instead of copied.
      return describe(*child, *element, std::move(parents), out);
    }
    case arrow::PhysicalType::LargeList: {
      VEXIL_ASSIGN_OR_RETURN(const SchemaNode* element, element_of("list"));
      const auto& l = arrow::array_cast<arrow::ListArray<int64_t>>(array);
      parents.push_back(ListLevel<int64_t>{l.offsets(), own_validity(array), is_optional});
      return describe(l.values(), *element, std::move(parents), out);
    }
    case arrow::PhysicalType::FixedSizeList: {
      VEXIL_ASSIGN_OR_RETURN(const SchemaNode* element, element_of("list"));
      const auto& l = arrow::array_cast<arrow::FixedSizeListArray>(array);
      // The length is stored because it cannot be derived from the child when the width is 0.
      parents.push_back(
          FixedSizeListLevel{own_validity(array), l.dtype().strip_extension().fixed_size(), l.len(), is_optional});
      return describe(l.values(), *element, std::move(parents), out);
    }
    case arrow::PhysicalType::Struct: {
      const auto* g = std::get_if<GroupType>(&node.node);
      if (g == nullptr) return EngineError::invalid_operation("Parquet type must be a group for a struct array");
      const auto& st = arrow::array_cast<arrow::StructArray>(array);
      parents.push_back(StructLevel{own_validity(array), is_optional, st.len()});
      const size_t n = std::min(g->fields.size(), st.children().size());
      // `parents` is copied for each field, since the next field needs the same ancestors again.
      for (size_t i = 0; i < n; ++i) VEXIL_TRY(describe(*st.children()[i], g->fields[i], parents, out));
      return {};
    }
    case arrow::PhysicalType::Union:
      return EngineError::compute("not yet implemented: Writing {} to parquet not yet implemented",
                                  arrow::physical_kind_debug(array.dtype().to_physical_type()));
    default:
      // A group here would hand the leaf's pages to columns of another shape.
      if (!std::holds_alternative<PrimitiveType>(node.node)) {
        return EngineError::invalid_operation("Parquet type must be a primitive for a {} array", array.dtype().debug());
      }
      parents.push_back(PrimitiveLevel{own_validity(array), is_optional, array.len()});
      out.push_back(std::move(parents));
      return {};
  }
}

// The validity a parent hands to its children: all valid, some (a bitmap), or all null (a count).
struct Inherited {
  // The state decides which field counts: `bits` is set only for SomeValid and `count` only for
  // AllInvalid. combine_validity dereferences `bits` on that basis.
  enum class State { AllValid, SomeValid, AllInvalid } state = State::AllValid;
  std::optional<arrow::Bitmap> bits;
  size_t count = 0;
};

Inherited classify(const arrow::Bitmap* v) {
  // This test comes first so that an empty bitmap, whose unset count 0 also equals its length, is
  // all valid and not all null.
  if (v == nullptr || v->unset_bits() == 0) return {};
  if (v->unset_bits() == v->len()) return {Inherited::State::AllInvalid, std::nullopt, size_t(v->len())};
  return {Inherited::State::SomeValid, *v, 0};
}

Inherited combine_validity(const Inherited& own, const Inherited& inherited) {
  using S = Inherited::State;
  // The uniform states are settled first, so only two partial bitmaps pay for an AND. They must
  // have the same length, which spread ensures by sizing its result to the child.
  if (own.state == S::AllInvalid) return own;
  if (inherited.state == S::AllInvalid) return inherited;
  if (own.state == S::AllValid) return inherited;
  if (inherited.state == S::AllValid) return own;
  const arrow::Bitmap both = arrow::bitmap_and(*own.bits, *inherited.bits);
  // The result is classified again because two partial bitmaps can cancel out: 10 and 01 give 00,
  // which becomes AllInvalid with count 2.
  return classify(&both);
}

std::optional<arrow::Bitmap> validity_from_inherited(const Inherited& s) {
  switch (s.state) {
    case Inherited::State::AllValid: return std::nullopt;
    case Inherited::State::SomeValid: return s.bits;
    case Inherited::State::AllInvalid: return arrow::bitmap_new_zeroed(s.count);
  }
  return std::nullopt;
}

// Spreads entry i's bit over child entries [starts(i), ends(i)); child entries no entry covers are null.
template <class Range>
Inherited spread(const Inherited& s, size_t entries, size_t child_len, Range&& range) {
  using S = Inherited::State;
  // Without a null to pass down no bitmap is built, and child entries outside the ranges then keep
  // their own validity.
  if (s.state == S::AllValid) return {};
  // The count becomes the child's length, not the parent's.
  if (s.state == S::AllInvalid) return {S::AllInvalid, std::nullopt, child_len};
  arrow::EditableBitmap b = arrow::EditableBitmap::with_capacity(child_len);
  for (size_t i = 0; i < entries; ++i) {
    const auto [start, end] = range(i);
    if (i == 0) b.extend_unset(start);
    // Ranges must follow each other without gaps, as bits are only appended. Bits 1, 0 with
    // offsets 1, 3, 4 and five child entries give 0 for the uncovered start, 1 1, 0, and a final 0
    // from the fill below.
    b.extend_constant(end - start, s.bits->get_bit(i));
  }
  b.extend_unset(child_len - b.len());
  const arrow::Bitmap frozen = std::move(b).freeze();
  // A null entry may cover nothing: bits 1, 0 with offsets 0, 2, 2 over two child entries give 1
  // 1, which is all valid again and needs no bitmap.
  return classify(&frozen);
}

}  // namespace

Result<std::vector<Nesting>> nesting_descriptions(const arrow::Array& array, const SchemaNode& node) {
  std::vector<Nesting> out;
  // On an error the leaves gathered so far are dropped with `out`.
  VEXIL_TRY(describe(array, node, {}, out));
  return out;
}

std::vector<PrimitiveType> leaf_schema_nodes(SchemaNode node) {
  std::vector<PrimitiveType> out;
  std::vector<SchemaNode> stack;
  stack.push_back(std::move(node));
  while (!stack.empty()) {
    SchemaNode n = std::move(stack.back());
    stack.pop_back();
    if (auto* p = std::get_if<PrimitiveType>(&n.node)) {
      out.push_back(std::move(*p));
      continue;
    }
    auto& fields = std::get<GroupType>(n.node).fields;
    // Pushed in reverse because the stack pops the last one first: fields a, b, c go in as c, b, a
    // and come out in schema order.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) stack.push_back(std::move(*it));
  }
  return out;
}

void leaf_arrays(const arrow::Array& array, std::vector<arrow::ArrayRef>& out) {
  out.clear();
  std::vector<std::pair<const arrow::Array*, Inherited>> stack;
  // The stack holds plain pointers into `array`, which must stay alive throughout the walk.
  stack.emplace_back(&array, Inherited{});
  while (!stack.empty()) {
    auto [a, inherited] = std::move(stack.back());
    stack.pop_back();
    // Folding in the array's own validity before descending means each child receives the sum of
    // all its ancestors.
    const Inherited state = combine_validity(classify(a->validity()), inherited);
    const arrow::PhysicalKind kind = a->dtype().to_physical_type();
    switch (kind.type) {
      case arrow::PhysicalType::Struct: {
        const auto& st = arrow::array_cast<arrow::StructArray>(*a);
        // The test runs before the decrement, so a struct without children skips the loop and the
        // unsigned index never wraps in the body.
        for (size_t i = st.children().size(); i-- > 0;) stack.emplace_back(st.children()[i].get(), state);
        break;
      }
      case arrow::PhysicalType::List: {
        const auto& l = arrow::array_cast<arrow::ListArray<int32_t>>(*a);
        const auto o = l.offsets().span();
        // The child is passed whole, not cut to the offsets, so the leaf keeps the positions that
        // the offsets in its nesting description refer to.
        stack.emplace_back(&l.values(), spread(state, l.len(), l.values().len(), [&](size_t i) {
                             return std::pair<size_t, size_t>(size_t(o[i]), size_t(o[i + 1]));
                           }));
        break;
      }
      case arrow::PhysicalType::Map: {
        const auto& l = arrow::array_cast<arrow::MapArray>(*a);
        const auto o = l.offsets().span();
        stack.emplace_back(&l.field(), spread(state, l.len(), l.field().len(), [&](size_t i) {
                             return std::pair<size_t, size_t>(size_t(o[i]), size_t(o[i + 1]));
                           }));
        break;
      }
      case arrow::PhysicalType::LargeList: {
        const auto& l = arrow::array_cast<arrow::ListArray<int64_t>>(*a);
        const auto o = l.offsets().span();
        stack.emplace_back(&l.values(), spread(state, l.len(), l.values().len(), [&](size_t i) {
                             return std::pair<size_t, size_t>(size_t(o[i]), size_t(o[i + 1]));
                           }));
        break;
      }
      case arrow::PhysicalType::FixedSizeList: {
        const auto& l = arrow::array_cast<arrow::FixedSizeListArray>(*a);
        const size_t w = l.dtype().strip_extension().fixed_size();
        stack.emplace_back(&l.values(), spread(state, l.len(), l.values().len(), [&](size_t i) {
                             // With width 3, entry 2 covers child entries 6 to 8.
                             return std::pair<size_t, size_t>(i * w, (i + 1) * w);
                           }));
        break;
      }
      default:
        // The validity is replaced, not combined, because `state` already includes the leaf's own.
        out.push_back(a->replace_validity(validity_from_inherited(state)));
        break;
    }
  }
}

// Walks from the outermost level inwards, turning `start` and `len` from positions in one level
// into positions in the next. Offsets keep their absolute values, so cut each range from a fresh
// copy of the full pair: narrowing the same pair twice would apply the first list offset to the
// leaf twice.
void slice_nesting_and_leaf(arrow::Array& leaf, Nesting& nesting, size_t offset, size_t length) {
  size_t start = offset;
  size_t len = length;
  for (NestingLevel& level : nesting) {
    std::visit(
        [&](auto& l) {
          using L = std::decay_t<decltype(l)>;
          arrow::validity_slice_no_check(l.validity, start, len);
          if constexpr (std::is_same_v<L, ListLevel<int32_t>> || std::is_same_v<L, ListLevel<int64_t>>) {
            l.offsets.slice_no_check(start, len);
            // Rows 1 and 2 of offsets 0, 2, 5, 6 leave the window 2, 5, 6, so the child range
            // starts at 2 and has 4 entries.
            start = size_t(l.offsets.first());
            len = size_t(l.offsets.range());
          } else if constexpr (std::is_same_v<L, FixedSizeListLevel>) {
            // The length is taken before the scaling, as it counts lists and not their elements.
            // With width 3, start 2 and length 4 become 6 and 12 for the child.
            l.length = len;
            start *= l.width;
            len *= l.width;
          } else {
            // Struct entries match their children one to one, so the range passes on unchanged.
            l.length = len;
          }
        },
        level);
  }
  leaf.slice_no_check(start, len);
}

}  // namespace vexil::parquet
