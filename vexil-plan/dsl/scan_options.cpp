/// Names of scan kinds and keep rules.
#include "vexil-plan/dsl/plan_options.h"
#include "vexil-plan/dsl/scan_options.h"

namespace vexil::plan {

std::string_view ScanKind::name() const {
  static constexpr std::string_view kNames[] = {"Csv", "Parquet", "Anonymous"};
  return kNames[v.index()];
}

std::string_view keep_rule_name(KeepRule rule) {
  static constexpr std::string_view kNames[] = {"First", "Last", "None", "Any"};
  return kNames[static_cast<size_t>(rule)];
}

}  // namespace vexil::plan
