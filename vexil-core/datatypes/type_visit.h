/// The one dispatch from a DataType to its column tag, and the compile-time tag lists, both generated from
/// the tag lists of type_tags.h.
#pragma once

#include <type_traits>
#include <utility>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/type_tags.h"
#include "vexil-error/error.h"
#include "vexil-error/result.h"

namespace vexil {

/// A compile-time list of column tags.
template <class... Ts>
struct TagList {
  static constexpr size_t kSize = sizeof...(Ts);
};

namespace detail {

template <class L>
struct TagListTail;
template <class H, class... Ts>
struct TagListTail<TagList<H, Ts...>> {
  using type = TagList<Ts...>;
};

template <class H, class L>
struct TagListPrepend;
template <class H, class... Ts>
struct TagListPrepend<H, TagList<Ts...>> {
  using type = TagList<H, Ts...>;
};

template <template <class> class Pred, class L>
struct TagListFilter {
  using type = TagList<>;
};
template <template <class> class Pred, class H, class... Ts>
struct TagListFilter<Pred, TagList<H, Ts...>> {
  using Rest = typename TagListFilter<Pred, TagList<Ts...>>::type;
  using type = std::conditional_t<Pred<H>::value, typename TagListPrepend<H, Rest>::type, Rest>;
};

template <class L>
struct TagListFront;
template <class H, class... Ts>
struct TagListFront<TagList<H, Ts...>> {
  using type = H;
};

template <template <class...> class To, class L>
struct TagListRebind;
template <template <class...> class To, class... Ts>
struct TagListRebind<To, TagList<Ts...>> {
  using type = To<Ts...>;
};

// The list is written with a leading `void` so that every entry can bring its own comma.
#define VEXIL_TAG_LIST_ENTRY(T) , T
using AllColumnTags = typename TagListTail<TagList<void VEXIL_FOR_EACH_COLUMN_TAG(VEXIL_TAG_LIST_ENTRY)>>::type;
#undef VEXIL_TAG_LIST_ENTRY

template <class T>
struct AnyTagPred : std::true_type {};
template <class T>
struct NumericTagPred : std::bool_constant<NumericTag<T>> {};
template <class T>
struct IntegerTagPred : std::bool_constant<IntegerTag<T>> {};
template <class T>
struct FloatTagPred : std::bool_constant<FloatTag<T>> {};

/// Returns the InvalidOperation of a DataType that a typed visit does not cover.
EngineError unsupported_dtype_error(const DataType& dtype);

}  // namespace detail

/// The column tags for which `Pred<T>::value` holds, in list order.
template <template <class> class Pred>
using TagsWhere = typename detail::TagListFilter<Pred, detail::AllColumnTags>::type;

/// Every column tag, and its subsets, as TagLists.
using ColumnTags = detail::AllColumnTags;
using SeriesTags = TagsWhere<IsSeriesTag>;
using NumericTags = TagsWhere<detail::NumericTagPred>;
using IntegerTags = TagsWhere<detail::IntegerTagPred>;
using FloatTags = TagsWhere<detail::FloatTagPred>;

/// Returns `To<Tags...>` for a TagList (`TagListAs<::testing::Types, SeriesTags>` is a typed-test list).
template <template <class...> class To, class L>
using TagListAs = typename detail::TagListRebind<To, L>::type;

/// The result of a visit of `F` over the tags satisfying `Pred`: `F`'s result for the first such tag.
template <template <class> class Pred, class F>
using TagVisitResult =
    std::invoke_result_t<F, std::type_identity<typename detail::TagListFront<TagsWhere<Pred>>::type>>;

/// Calls `f(std::type_identity<T>{})` for the column tag T of `dtype` when `Pred<T>::value` holds; for every
/// other DataType (logical types, Null, Unknown, tags outside `Pred`) returns `otherwise()` converted to
/// `f`'s result. `f` is instantiated only for the tags of `Pred`, and must give one result type for all of
/// them. Only the DataType's tag is read: a logical type is never taken for its physical column.
template <template <class> class Pred, class F, class G>
auto visit_tags_where(const DataType& dtype, F&& f, G&& otherwise) -> TagVisitResult<Pred, F> {
  using R = TagVisitResult<Pred, F>;
  switch (dtype.tag()) {
#define VEXIL_VISIT_TAG_CASE(T)                                                       \
  case T::kTag:                                                                       \
    if constexpr (Pred<T>::value) return std::forward<F>(f)(std::type_identity<T>{}); \
    break;
    VEXIL_FOR_EACH_COLUMN_TAG(VEXIL_VISIT_TAG_CASE)
#undef VEXIL_VISIT_TAG_CASE
    default:
      break;
  }
  if constexpr (std::is_void_v<R>) {
    std::forward<G>(otherwise)();
  } else {
    return R(std::forward<G>(otherwise)());
  }
}

/// The same visit whose other DataTypes give the InvalidOperation "operation not supported for dtype `{}`";
/// `f` must return a Result.
template <template <class> class Pred, class F>
auto visit_tags_where(const DataType& dtype, F&& f) -> TagVisitResult<Pred, F> {
  return visit_tags_where<Pred>(dtype, std::forward<F>(f), [&] { return detail::unsupported_dtype_error(dtype); });
}

/// Visits every column tag (the DataTypes with a ChunkedColumn: Boolean, the numbers, String, Binary,
/// BinaryOffset).
template <class F, class... G>
auto visit_column_tag(const DataType& dtype, F&& f, G&&... otherwise) -> TagVisitResult<detail::AnyTagPred, F> {
  return visit_tags_where<detail::AnyTagPred>(dtype, std::forward<F>(f), std::forward<G>(otherwise)...);
}

/// Visits the column tags that a Series holds (all but UInt8, UInt16 and Int128).
template <class F, class... G>
auto visit_series_tag(const DataType& dtype, F&& f, G&&... otherwise) -> TagVisitResult<IsSeriesTag, F> {
  return visit_tags_where<IsSeriesTag>(dtype, std::forward<F>(f), std::forward<G>(otherwise)...);
}

/// Visits the numeric tags (UInt8 to Float64).
template <class F, class... G>
auto visit_numeric(const DataType& dtype, F&& f, G&&... otherwise) -> TagVisitResult<detail::NumericTagPred, F> {
  return visit_tags_where<detail::NumericTagPred>(dtype, std::forward<F>(f), std::forward<G>(otherwise)...);
}

/// Visits the integer tags (UInt8 to Int128).
template <class F, class... G>
auto visit_integer(const DataType& dtype, F&& f, G&&... otherwise) -> TagVisitResult<detail::IntegerTagPred, F> {
  return visit_tags_where<detail::IntegerTagPred>(dtype, std::forward<F>(f), std::forward<G>(otherwise)...);
}

/// Visits the float tags (Float32, Float64).
template <class F, class... G>
auto visit_float(const DataType& dtype, F&& f, G&&... otherwise) -> TagVisitResult<detail::FloatTagPred, F> {
  return visit_tags_where<detail::FloatTagPred>(dtype, std::forward<F>(f), std::forward<G>(otherwise)...);
}

}  // namespace vexil
