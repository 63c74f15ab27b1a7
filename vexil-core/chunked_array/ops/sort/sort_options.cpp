/// Debug text of the sort option records.
#include "vexil-core/chunked_array/ops/sort/sort_options.h"

#include <fmt/format.h>

namespace vexil {

namespace {
// Joins the flags in key order: {true, false} gives "[true, false]" and an empty list gives "[]".
std::string bool_list(const std::vector<bool>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ", ";
    out += v[i] ? "true" : "false";
  }
  return out + "]";
}
}  // namespace

std::string SortMultipleOptions::debug() const {
  // Doubled braces print as single ones in fmt. A limit of 5 shows as "Some(5)", an absent one as
  // "None".
  return fmt::format(
      "SortMultipleOptions {{ descending: {}, nulls_last: {}, multithreaded: {}, maintain_order: {}, "
      "limit: {} }}",
      bool_list(descending), bool_list(nulls_last), multithreaded, maintain_order,
      limit ? fmt::format("Some({})", *limit) : std::string("None"));
}

}  // namespace vexil
