/// SliceEval: a contiguous window of the input's rows, on frames (one window) and per group (one window per
/// group, from constant or per-group offsets and lengths).
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::expr {

namespace {

// Cuts a window, given by an offset and a length, out of the input's rows. On a frame both
// arguments must be single values and column_slice does the cut. Per group the value column is
// left alone: offsets and lengths are brought to one entry per group, and cut_groups uses
// window_of to narrow each group's index to its window. A literal input with literal arguments is
// the exception and is sliced directly. All three operands are evaluated in a fork-join before any
// result is inspected.
constexpr uint64_t kToEnd = std::numeric_limits<uint64_t>::max();

std::string column_debug(const Column& c) {
  std::string out;
  // Serves error messages; when formatting fails the column's name stands in, so the caller's own
  // error still gets reported.
  if (!format_series(c.materialized_series(), out)) return std::string(c.name());
  return out;
}

// The [start, stop) window of n rows for offset o and length l: negative offsets from the end, clamped.
std::pair<uint64_t, uint64_t> window_of(uint64_t n, int64_t o, uint64_t l) {
  // Signed 128-bit arithmetic keeps n + o and start + l from overflowing, even with l = kToEnd. Of
  // 5 rows, offset -2 and length 2 give [3, 5), and offset 1 with kToEnd gives [1, 5).
  const __int128 max = std::numeric_limits<int64_t>::max();
  const __int128 start0 = o >= 0 ? __int128(o) : std::min<__int128>(__int128(o) + __int128(n), max);
  const __int128 stop0 = std::min<__int128>(start0 + __int128(l), max);
  auto clamp = [&](__int128 v) -> uint64_t { return v < 0 ? 0 : uint64_t(std::min<__int128>(v, __int128(n))); };
  // Clamping comes after stop0 is computed, so a start before row 0 uses up part of the length: 5
  // rows, offset -7 and length 4 give start0 -2 and stop0 2, hence [0, 2). Offset 8 gives the
  // empty [5, 5).
  const uint64_t start = clamp(start0);
  return {start, std::max(start, clamp(stop0))};
}

class SliceEval final : public EvalExpr {
 public:
  SliceEval(plan::Expr expr, EvalExprRef input, EvalExprRef offset, EvalExprRef length)
      : expr_(std::move(expr)), input_(std::move(input)), offset_(std::move(offset)), length_(std::move(length)) {}

  const plan::Expr* source_expr() const override { return &expr_; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    std::optional<Result<Column>> in;
    std::optional<Result<Column>> off;
    std::optional<Result<Column>> len;
    // Each closure fills its own slot and may run on another thread; join returns once both its
    // sides have finished, so the optionals are set when they are read below.
    worker_pool().join([&] { in = input_->eval_on_frame(frame, state); },
                       [&] {
                         worker_pool().join([&] { off = offset_->eval_on_frame(frame, state); },
                                            [&] { len = length_->eval_on_frame(frame, state); });
                       });
    // Errors are taken up in a fixed order, input, offset, length, so the one reported does not
    // depend on timing.
    VEXIL_ASSIGN_OR_RETURN(Column values, std::move(*in));
    VEXIL_ASSIGN_OR_RETURN(Column oc, std::move(*off));
    VEXIL_ASSIGN_OR_RETURN(Column lc, std::move(*len));
    VEXIL_ASSIGN_OR_RETURN(int64_t o, constant_offset(oc));
    VEXIL_ASSIGN_OR_RETURN(uint64_t l, constant_length(lc));
    return column_slice(values, o, l);
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    std::optional<Result<GroupEvalContext>> in;
    std::optional<Result<GroupEvalContext>> off;
    std::optional<Result<GroupEvalContext>> len;
    worker_pool().join([&] { off = offset_->eval_on_groups(frame, groups, state); },
                       [&] {
                         worker_pool().join([&] { len = length_->eval_on_groups(frame, groups, state); },
                                            [&] { in = input_->eval_on_groups(frame, groups, state); });
                       });
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext oc, std::move(*off));
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext lc, std::move(*len));
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, std::move(*in));
    // With one aggregated value per group there is no run of rows left to cut, so this state is
    // refused before any argument is read.
    if (ctx.state() == AggState::AggregatedScalar) {
      return EngineError::invalid_operation("cannot slice() an aggregated scalar value");
    }
    std::vector<int64_t> offsets;
    std::vector<uint64_t> lengths;
    // Literal arguments are read once and repeated for every group; per-group arguments must hold
    // one non-null number for each group.
    if (oc.is_literal() && lc.is_literal()) {
      VEXIL_ASSIGN_OR_RETURN(int64_t o, constant_offset(oc.values()));
      VEXIL_ASSIGN_OR_RETURN(uint64_t l, constant_length(lc.values()));
      // A literal input is the same in every group, so its column is cut once and its groups stay
      // as they are.
      if (ctx.is_literal()) {
        ctx.set_literal(column_slice(ctx.values(), o, l));
        return ctx;
      }
      const size_t n = ctx.current_groups().len();
      offsets.assign(n, o);
      lengths.assign(n, l);
    } else {
      const size_t n = ctx.current_groups().len();
      if (oc.is_literal()) {
        VEXIL_ASSIGN_OR_RETURN(int64_t o, constant_offset(oc.values()));
        offsets.assign(n, o);
        VEXIL_ASSIGN_OR_RETURN(lengths, per_group_lengths(lc, n));
      } else if (lc.is_literal()) {
        VEXIL_ASSIGN_OR_RETURN(uint64_t l, constant_length(lc.values()));
        lengths.assign(n, l);
        VEXIL_ASSIGN_OR_RETURN(offsets, per_group_offsets(oc, n));
      } else {
        VEXIL_ASSIGN_OR_RETURN(Column lv, lc.values_by_group());
        VEXIL_ASSIGN_OR_RETURN(Column ov, oc.values_by_group());
        VEXIL_TRY(check_argument(lv, n, "length"));
        VEXIL_TRY(check_argument(ov, n, "offset"));
        VEXIL_ASSIGN_OR_RETURN(lengths, cast_lengths(lv));
        VEXIL_ASSIGN_OR_RETURN(offsets, cast_offsets(ov));
      }
    }
    // Only the group index is replaced; the values stay in place, and later steps see the cut
    // through the new groups.
    ctx.set_groups(GroupIndexView::share(cut_groups(ctx.current_groups(), offsets, lengths)));
    // Rows outside the windows may now belong to no group, so the context can no longer claim full
    // coverage.
    ctx.set_covers_all_rows(false);
    return ctx;
  }

  Result<Field> output_field(const Schema& schema) const override { return input_->output_field(schema); }

  void collect_input_columns(NameSet& names) const override {
    input_->collect_input_columns(names);
    offset_->collect_input_columns(names);
    length_->collect_input_columns(names);
  }

 private:
  EngineError with_context(std::string message) const {
    return EngineError::compute("{}{}", message, origin_suffix(&expr_));
  }

  Result<int64_t> constant_offset(const Column& c) const {
    if (c.len() > 1) {
      return with_context(fmt::format(
          "invalid argument to slice; expected an offset literal, got series of length {}", c.len()));
    }
    // An empty column leaves `v` unset and ends in the same error as a value that does not extract
    // as an integer.
    std::optional<int64_t> v;
    if (c.len() == 1) {
      VEXIL_ASSIGN_OR_RETURN(AnyValue a, column_get(c, 0));
      v = any_value_extract<int64_t>(a);
    }
    if (!v) return with_context(fmt::format("unable to extract offset from {}", column_debug(c)));
    return *v;
  }

  Result<uint64_t> constant_length(const Column& c) const {
    if (c.len() > 1) {
      return with_context(fmt::format(
          "invalid argument to slice; expected a length literal, got series of length {}", c.len()));
    }
    if (c.len() == 1) {
      VEXIL_ASSIGN_OR_RETURN(AnyValue a, column_get(c, 0));
      // A null length means up to the last row; check_argument, by contrast, rejects nulls in
      // per-group lengths.
      if (a.is_null()) return kToEnd;
      if (std::optional<uint64_t> v = any_value_extract<uint64_t>(a)) return *v;
    }
    return with_context(fmt::format("unable to extract length from {}", column_debug(c)));
  }

  // Must pass before the casts: cut_groups pairs entries with groups by position, so `values`
  // needs exactly one number per group. A List could hold several per group, and a null would turn
  // into 0 through value_or in the cast helpers.
  Status check_argument(const Column& values, size_t n_groups, std::string_view name) const {
    if (values.dtype().is(DTag::List)) {
      return with_context(fmt::format("invalid slice argument: cannot use an array as {} argument", name));
    }
    if (values.len() != n_groups) {
      return with_context(fmt::format(
          "invalid slice argument: the evaluated length expression was of different {} than the number of groups",
          name));
    }
    if (values.null_count() > 0) {
      return with_context(fmt::format("invalid slice argument: the {} expression has nulls", name));
    }
    return {};
  }

  Result<std::vector<uint64_t>> per_group_lengths(GroupEvalContext& lc, size_t n) const {
    VEXIL_ASSIGN_OR_RETURN(Column lv, lc.values_by_group());
    VEXIL_TRY(check_argument(lv, n, "length"));
    return cast_lengths(lv);
  }

  Result<std::vector<int64_t>> per_group_offsets(GroupEvalContext& oc, size_t n) const {
    VEXIL_ASSIGN_OR_RETURN(Column ov, oc.values_by_group());
    VEXIL_TRY(check_argument(ov, n, "offset"));
    return cast_offsets(ov);
  }

  // Strict casts: a value the target cannot hold is an error, never an unset slot read.
  static Result<std::vector<uint64_t>> cast_lengths(const Column& values) {
    VEXIL_ASSIGN_OR_RETURN(Column c, column_strict_cast(values, DataType::uint32()));
    VEXIL_ASSIGN_OR_RETURN(const UInt32Column* u, column_as_uint32(c));
    std::vector<uint64_t> out;
    out.reserve(u->len());
    for (const std::optional<uint32_t>& v : u->to_options()) out.push_back(v.value_or(0));
    return out;
  }

  static Result<std::vector<int64_t>> cast_offsets(const Column& values) {
    VEXIL_ASSIGN_OR_RETURN(Column c, column_strict_cast(values, DataType::int64()));
    VEXIL_ASSIGN_OR_RETURN(const Int64Column* i, column_as_int64(c));
    std::vector<int64_t> out;
    out.reserve(i->len());
    for (const std::optional<int64_t>& v : i->to_options()) out.push_back(v.value_or(0));
    return out;
  }

  static GroupIndex cut_groups(const GroupIndexView& groups, const std::vector<int64_t>& offsets,
                               const std::vector<uint64_t>& lengths) {
    // The shortest of the three sets the count, so no index runs past an end; eval_on_groups
    // builds both vectors with one entry per group.
    const size_t n = std::min({groups.len(), offsets.size(), lengths.size()});
    if (groups.is_slices()) {
      GroupSlices out;
      out.slices.reserve(n);
      for (size_t g = 0; g < n; ++g) {
        const GroupSlice s = groups.slices()[g];
        // A slice is {first row, length}, so the window is shifted by the group's start: {10, 5}
        // with offset -2 and length 2 gives [3, 5) and becomes {13, 2}.
        auto [start, stop] = window_of(s[1], offsets[g], lengths[g]);
        out.slices.push_back({uint32_t(s[0] + start), uint32_t(stop - start)});
      }
      return GroupIndex{std::move(out)};
    }
    GroupRowLists out;
    out.first_rows.reserve(n);
    out.row_lists.reserve(n);
    for (size_t g = 0; g < n; ++g) {
      const UnitVec<uint32_t>& rows = groups.row_lists()[g];
      auto [start, stop] = window_of(rows.len(), offsets[g], lengths[g]);
      // When the window starts past the last row there is no rows[start] to read; the group keeps
      // its old first row and gets an empty list, so the number of groups is unchanged. Rows 4, 7,
      // 9 with offset 1 and length 1 give first row 7 and the list [7].
      out.first_rows.push_back(start < rows.len() ? rows[start] : groups.first_row(g));
      out.row_lists.push_back(UnitVec<uint32_t>::from_span(rows.span().subspan(start, stop - start)));
    }
    return GroupIndex{std::move(out)};
  }

  plan::Expr expr_;
  EvalExprRef input_;
  EvalExprRef offset_;
  EvalExprRef length_;
};

}  // namespace

EvalExprRef make_slice_eval(EvalExprRef input, EvalExprRef offset, EvalExprRef length, plan::Expr expr) {
  return std::make_shared<SliceEval>(std::move(expr), std::move(input), std::move(offset), std::move(length));
}

}  // namespace vexil::expr
