/// ColumnEval: finds an input column by name, using the planning schema's position as a first guess.
#include <fmt/format.h>

#include "vexil-error/debug_text.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-expr/expressions/kinds.h"

namespace vexil::expr {

namespace {

/// Columns whose names carry this prefix stand behind the input columns (common sub-expressions).
constexpr std::string_view kCsePrefix = "__VEXIL_CSER_";

// The planning schema only suggests where the column is. The frame at hand may be narrower or
// ordered differently, so a position is used only after the name found there has been compared.
class ColumnEval final : public PartitionedAggExpr {
 public:
  ColumnEval(NameStr name, plan::Expr expr, SchemaRef schema)
      : expr_(std::move(expr)), name_(std::move(name)), schema_(std::move(schema)) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    Result<Column> found = lookup(frame, state);
    // A name with the prefix never falls back to external frames; its lookup error is returned
    // directly.
    if (found.has_value() || name_.view().starts_with(kCsePrefix)) return found;
    // Columns of an external context stand in for names the frame lacks.
    for (const DataFrame& ext : state.external_frames()) {
      // The first external frame that has the name wins. If none has it, the error of the original
      // lookup is returned.
      if (auto i = frame_column_index(ext, name_.view())) return ext.columns()[*i];
    }
    return found;
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column c, eval_on_frame(frame, state));
    return GroupEvalContext(std::move(c), groups, false);
  }

  // Resolves against the schema passed in, not the planning schema kept in the node.
  Result<Field> output_field(const Schema& schema) const override {
    if (const DataType* t = schema.get(name_.view())) return Field{name_, *t};
    return EngineError::column_not_found("could not find {} in schema: {}", name_, schema.debug());
  }

  void collect_input_columns(NameSet& names) const override { names.insert(name_); }

  Result<Column> aggregate_partition(const DataFrame& frame, const GroupIndexView&,
                                     const RunState& state) const override {
    return eval_on_frame(frame, state);
  }

 private:
  // The returned pointer refers into the frame and is valid only as long as the frame is; lookup
  // copies the column out at once.
  const Column* at_if_named(const DataFrame& frame, size_t pos) const {
    if (pos >= frame.width()) return nullptr;
    const Column& c = frame.columns()[pos];
    return c.name() == name_.view() ? &c : nullptr;
  }

  Result<Column> by_name(const DataFrame& frame) const {
    if (auto i = frame_column_index(frame, name_.view())) return frame.columns()[*i];
    return EngineError::column_not_found("{} not found", debug_str(name_.view()));
  }

  Result<Column> lookup(const DataFrame& frame, const RunState& state) const {
    // Tries the cheap guesses before searching. With the planned columns a, b, c and a frame
    // holding a, c, the guess for c is position 2, outside a width of 2. The position from the run
    // state's schema is tried next, and then the search by name finds c at 1.
    if (std::optional<size_t> p = schema_->index_of(name_.view())) {
      if (const Column* c = at_if_named(frame, *p)) return *c;
      if (std::optional<SchemaRef> cached = state.get_schema()) {
        if (std::optional<size_t> q = (*cached)->index_of(name_.view())) {
          if (const Column* c = at_if_named(frame, *q)) return *c;
        }
      }
      return by_name(frame);
    }
    if (name_.view().starts_with(kCsePrefix)) {
      // Only the columns after the planned ones are scanned: with 3 planned columns and a frame of
      // width 5, positions 3 and 4. A frame narrower than the plan breaks the assertion, and a
      // name not found there stops with a panic instead of an error result.
      const size_t from = schema_->len();
      VEXIL_ASSERT(from <= frame.width(), "assertion failed: the frame holds the input columns");
      for (size_t i = from; i < frame.width(); ++i) {
        if (frame.columns()[i].name() == name_.view()) return frame.columns()[i];
      }
      panic(fmt::format("internal error: column {} is missing behind the input columns", name_));
    }
    return by_name(frame);
  }

  plan::Expr expr_;
  NameStr name_;
  SchemaRef schema_;
};

}  // namespace

EvalExprRef make_column_eval(NameStr name, plan::Expr expr, SchemaRef schema) {
  return std::make_shared<ColumnEval>(std::move(name), std::move(expr), std::move(schema));
}

}  // namespace vexil::expr
