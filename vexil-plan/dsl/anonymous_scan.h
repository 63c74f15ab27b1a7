/// A scan whose rows come from a caller's scan function instead of files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil {
class DataFrame;
}  // namespace vexil

namespace vexil::plan {

/// What the plan keeps of a caller's scan besides its function: the schema of the rows it yields.
struct AnonymousScanOptions {
  SchemaRef schema;
};

/// The request handed to one call of a scan function; the function owns it.
struct AnonymousScanRequest {
  /// The most rows wanted (a slice of the scan always starts at row 0).
  std::optional<uint64_t> n_rows;
  /// A predicate the function is to apply itself; only given when it accepts predicates.
  std::optional<Expr> predicate;
  /// The columns wanted, in order; all columns when absent.
  std::shared_ptr<const std::vector<NameStr>> with_columns;
  /// The source's full schema.
  SchemaRef schema;
  /// The schema after projection pushdown, when it narrowed the scan.
  SchemaRef output_schema;
};

/// A caller's scan function. The engine trusts it to honour the row limit, the column list and
/// (when it accepts one) the predicate of each request. Shared read-only by plan copies and
/// threads.
class AnonymousScan {
 public:
  virtual ~AnonymousScan() = default;
  /// Produces the rows of one request.
  virtual Result<DataFrame> scan(AnonymousScanRequest request) const = 0;
  /// True when the function applies a request's predicate itself.
  virtual bool allows_predicate_pushdown() const { return false; }
  /// True when the function produces only the requested columns.
  virtual bool allows_projection_pushdown() const { return false; }
};

}  // namespace vexil::plan
