/*
 * Picks the list builder for an inner type and hands it back behind the ListColumnBuilder
 * interface. Categorical and Enum types that carry a map are settled first, by tag and by the
 * map's locality. Other types go by their physical form, first through a switch and then through a
 * visit over the numeric tags. A type that fits neither comes back as an error naming the physical
 * type.
 */
#include "vexil-core/chunked_array/builder/list/list_builder.h"

#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/builder/list/categorical.h"
#include "vexil-core/chunked_array/builder/list/typed.h"
#include "vexil-core/datatypes/type_visit.h"

namespace vexil {

namespace {

// A tag that passes here makes the visit below use PrimitiveListBuilder<T>, whose members are
// defined in typed.cpp, so it needs an instantiation there or linking fails.
template <class T>
struct HasPrimitiveListKind
    : std::bool_constant<NumericTag<T> && IsSeriesTag<T>::value && !std::is_same_v<T, Int128Type>> {};

}  // namespace

Result<std::unique_ptr<ListColumnBuilder>> new_list_builder(const DataType& inner, size_t values_capacity,
                                                             size_t list_capacity, NameStr name) {
  using Out = std::unique_ptr<ListColumnBuilder>;
  // Has to precede the reduction to the physical type, which would leave plain codes and lose the
  // map.
  if (inner.is_categorical_kind() && inner.category_map()) {
    const CategoryMapRef& map = inner.category_map();
    const CategoryOrder order = inner.category_order();
    if (inner.is(DTag::Enum)) {
      return Out(std::make_unique<EnumListBuilder>(std::move(name), list_capacity, values_capacity, map, order));
    }
    if (map->is_local()) {
      return Out(std::make_unique<LocalCategoricalListBuilder>(std::move(name), list_capacity, values_capacity, *map,
                                                               order));
    }
    return Out(std::make_unique<GlobalCategoricalListBuilder>(std::move(name), list_capacity, values_capacity, map,
                                                              order));
  }
  const DataType physical = physical_dtype(inner);
  switch (physical.tag()) {
    case DTag::Boolean:
      return Out(std::make_unique<BooleanListBuilder>(std::move(name), list_capacity, values_capacity));
    case DTag::String:
      return Out(std::make_unique<StringListBuilder>(std::move(name), list_capacity, 5 * values_capacity));
    case DTag::Binary:
      return Out(std::make_unique<BinaryListBuilder>(std::move(name), list_capacity, 5 * values_capacity));
    case DTag::List:
      return Out(std::make_unique<AnonymousListBuilder>(std::move(name), list_capacity, inner));
    case DTag::Null:
      return Out(std::make_unique<NullListBuilder>(std::move(name), list_capacity));
    default:
      break;
  }
  return visit_tags_where<HasPrimitiveListKind>(
      physical,
      [&]<class T>(std::type_identity<T>) -> Result<Out> {
        // `T` follows the physical type while `inner` stays logical: Date gives a
        // PrimitiveListBuilder<Int32Type> whose field is List(Date).
        return Out(std::make_unique<PrimitiveListBuilder<T>>(std::move(name), list_capacity, values_capacity, inner));
      },
      [&]() -> Result<Out> {
        return EngineError::invalid_operation("not implemented for dtype {}", physical.debug());
      });
}

}  // namespace vexil
