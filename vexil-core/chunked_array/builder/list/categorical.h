/// The list builders of Categorical and Enum values: codes in a UInt32 list builder, made to agree across the
/// pushed Series by re-encoding (Local maps), merging (Global maps) or a source check (Enum).
#pragma once

#include <optional>

#include "vexil-core/chunked_array/builder/list/typed.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"

namespace vexil {

/// What the three kinds share: the inner UInt32 list builder and the order. `builder_field`,
/// `take_list_array` and `fast_explode_ok` are not offered (the map is known only at finish).
class CategoricalListBuilderBase : public ListColumnBuilder {
 public:
  void push_null_list() override { codes_.push_null_list(); }
  [[noreturn]] const Field& builder_field() const override;
  [[noreturn]] arrow::ArrayRef take_list_array() override;
  [[noreturn]] bool fast_explode_ok() const override;

 protected:
  CategoricalListBuilderBase(NameStr name, size_t list_capacity, size_t values_capacity, CategoryOrder order);
  /// The finished codes relabelled List(`dtype`); flags and chunks stay.
  ChunkedColumn<ListType> finish_as(DataType dtype);

  PrimitiveListBuilder<UInt32Type> codes_;
  CategoryOrder order_;
};

/// Categorical values of Local maps: every Series' categories join one growing list, its codes rewritten to
/// their positions there. A Series carrying the builder's own map keeps its codes while that map's categories
/// stand first in the list in code order.
class LocalCategoricalListBuilder final : public CategoricalListBuilderBase {
 public:
  LocalCategoricalListBuilder(NameStr name, size_t list_capacity, size_t values_capacity, const CategoryMap& map,
                              CategoryOrder order);
  /// ComputeError "expected categorical type" for another type; StringCacheMismatch for a Global map.
  Status push_series(const Series& s) override;
  ChunkedColumn<ListType> finish_list() override;

 private:
  LocalCategoryList categories_;
  CategoryHash map_hash_;
  // Whether the builder's own map was re-encoded to its own codes (set at its first re-encoding).
  std::optional<bool> own_map_in_place_;
};

/// Categorical values of Global maps of one cache identity: the codes stay, the maps are merged.
class GlobalCategoricalListBuilder final : public CategoricalListBuilderBase {
 public:
  GlobalCategoricalListBuilder(NameStr name, size_t list_capacity, size_t values_capacity, CategoryMapRef map,
                               CategoryOrder order);
  /// ComputeError "expected categorical type" for another type; StringCacheMismatch for a Local map or another
  /// cache identity.
  Status push_series(const Series& s) override;
  ChunkedColumn<ListType> finish_list() override;

 private:
  CategoryMapRef start_;
  std::optional<CategoryMapMerger> merger_;
};

/// Enum values of maps of the builder's own source: the codes stay.
class EnumListBuilder final : public CategoricalListBuilderBase {
 public:
  EnumListBuilder(NameStr name, size_t list_capacity, size_t values_capacity, CategoryMapRef map, CategoryOrder order);
  /// ComputeError "expected enum type" for another type, "incompatible enum types" for a map of another source.
  Status push_series(const Series& s) override;
  ChunkedColumn<ListType> finish_list() override;

 private:
  CategoryMapRef map_;
};

}  // namespace vexil
