/// PlanFunction: the whole-frame step a lowered MapFunction node applies to its input's frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/scan_options.h"
#include "vexil-plan/dsl/scan_sources.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/utils/arena.h"
#include "vexil-plan/utils/text_sink.h"
#include "vexil-utils/vx_str/name_str.h"

namespace vexil::plan {

/// A function from a whole frame to a whole frame: a user function, or the run of a finished
/// streaming pipeline. Opaque user functions may be called from several threads at once; a
/// pipeline's function is only called under its lock (see pf::Pipeline).
class FrameFunction {
 public:
  virtual ~FrameFunction() = default;
  /// Returns the function's result for `frame`, which it takes.
  virtual Result<DataFrame> call(DataFrame frame) = 0;
};

/// A function from an input Schema to an output Schema (user functions declare their output).
class SchemaFunction {
 public:
  virtual ~SchemaFunction() = default;
  virtual Result<SchemaRef> call(const SchemaRef& input) const = 0;
};

/// A lock-guarded optional output Schema, filled for the current input and emptied on request.
/// Copies copy the content (a shared Schema or nothing).
class SchemaCache {
 public:
  SchemaCache() = default;
  SchemaCache(const SchemaCache& o) : schema_(o.get()) {}
  SchemaCache& operator=(const SchemaCache& o) {
    if (this != &o) set(o.get());
    return *this;
  }

  SchemaRef get() const {
    std::lock_guard lock(mutex_);
    return schema_;
  }
  void set(SchemaRef s) const {
    std::lock_guard lock(mutex_);
    schema_ = std::move(s);
  }
  /// Returns the held schema, or computes it with `compute` under the lock and keeps it when it
  /// succeeds (a failure leaves the cache empty): concurrent callers compute at most once.
  template <class F>
  Result<SchemaRef> get_or_compute(F&& compute) const {
    std::lock_guard lock(mutex_);
    if (schema_) return schema_;
    Result<SchemaRef> r = compute();
    if (r) schema_ = *r;
    return r;
  }

 private:
  mutable std::mutex mutex_;
  mutable SchemaRef schema_;
};

/// The part of a plan a streaming pipeline took over, kept with copies of both arenas (for the
/// display only).
struct StreamedPlan {
  NodeArena<IR> ir_arena;
  NodeArena<ExprNode> expr_arena;
  Node root;
};

/// A frame function with the lock its calls are made under.
struct LockedFrameFunction {
  explicit LockedFrameFunction(std::unique_ptr<FrameFunction> f) : function(std::move(f)) {}
  std::mutex mutex;
  std::unique_ptr<FrameFunction> function;
};

/// The variants of PlanFunction, in their fixed order. Lists of names are immutable and shared by
/// copies.
namespace pf {
struct RowIndex {
  NameStr name;
  std::optional<uint32_t> offset;
  SchemaCache schema;
};
struct FastCount {
  ScanInputs sources;
  ScanKind scan_type;
  std::optional<NameStr> alias;
};
struct Unnest {
  std::shared_ptr<const std::vector<NameStr>> columns;
};
struct Rechunk {};
struct Rename {
  std::shared_ptr<const std::vector<NameStr>> existing;
  std::shared_ptr<const std::vector<NameStr>> new_names;
  bool swapping = false;
  SchemaCache schema;
};
struct Explode {
  std::shared_ptr<const std::vector<NameStr>> columns;
  SchemaCache schema;
};
struct Opaque {
  std::shared_ptr<FrameFunction> function;
  std::shared_ptr<const SchemaFunction> schema_fn;
  bool predicate_pushdown = false;
  bool projection_pushdown = false;
  bool streamable = false;
  NameStr label;
};
/// A finished streaming pipeline: its run as a frame function, its output schema, and the plan it
/// replaced when the conversion was asked to keep it.
struct Pipeline {
  std::shared_ptr<LockedFrameFunction> function;
  SchemaRef schema;
  std::shared_ptr<const StreamedPlan> streamed_plan;
};
}  // namespace pf

enum class PlanFunctionKind : uint8_t { RowIndex, FastCount, Unnest, Rechunk, Rename, Explode, Opaque, Pipeline };

/// The payload of a lowered MapFunction node. Shared read-only between plan copies and threads;
/// the schema caches and a pipeline's function carry their own locks.
class PlanFunction {
 public:
  using Storage = std::variant<pf::RowIndex, pf::FastCount, pf::Unnest, pf::Rechunk, pf::Rename,
                               pf::Explode, pf::Opaque, pf::Pipeline>;

  template <class P>
    requires std::is_constructible_v<Storage, P&&> && (!std::is_same_v<std::decay_t<P>, PlanFunction>)
  PlanFunction(P&& payload) : v(std::forward<P>(payload)) {}  // NOLINT: implicit by design

  PlanFunctionKind kind() const { return static_cast<PlanFunctionKind>(v.index()); }
  template <class P>
  const P* get_if() const { return std::get_if<P>(&v); }

  /// Writes the display text ("ROW_INDEX", "STREAMING", ...); false when the sink refuses.
  bool display(TextSink& sink) const;
  /// Applies the function to `frame` (taken).
  Result<DataFrame> evaluate(DataFrame frame) const;
  /// Returns the output schema for `input`: the input itself when the function keeps it.
  Result<SchemaRef> schema(const SchemaRef& input) const;
  /// Empties the schema cache of RowIndex, Rename and Explode.
  void clear_cached_schema() const;
  /// Returns whether a predicate may move below this function. Pipelines are made after
  /// optimisation: asking for one panics with "not implemented".
  bool allows_predicate_pushdown() const;

  Storage v;
};

/// Returns the streamed plan to display for `f`: its own, or, when that plan's root is itself a
/// pipeline that keeps one, the inner one. None for other functions.
const StreamedPlan* streamed_plan_of(const PlanFunction& f);

}  // namespace vexil::plan
