/// The slice, distinct, cache and external-context executors.
#include "vexil-mem-engine/executors/rows.h"

#include <fmt/format.h>

#include <mutex>

#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/unique.h"
#include "vexil-error/macros.h"
#include "vexil-utils/diagnostics.h"

namespace vexil::mem {

namespace {

UniqueKeepStrategy keep_of(plan::KeepRule rule) {
  switch (rule) {
    case plan::KeepRule::First:
      return UniqueKeepStrategy::First;
    case plan::KeepRule::Last:
      return UniqueKeepStrategy::Last;
    case plan::KeepRule::None:
      return UniqueKeepStrategy::None;
    case plan::KeepRule::Any:
      return UniqueKeepStrategy::Any;
  }
  // Reached only by a value outside the listed enumerators. The switch has no default label, which
  // lets the compiler warn when a new rule is added without a case.
  return UniqueKeepStrategy::First;
}

}  // namespace

Result<DataFrame> SliceExecNode::execute(expr::RunState& state) {
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  return frame_slice(frame, offset_, len_);
}

Result<DataFrame> DistinctExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  // Returns before the subset is used, so its names are not looked up on an empty frame.
  if (frame.height() == 0 || frame.width() == 0) return frame;
  std::optional<std::vector<NameStr>> subset;
  if (options_.subset) subset.emplace(options_.subset->begin(), options_.subset->end());
  return frame_unique_rows(frame, options_.maintain_order, std::move(subset),
                           keep_of(options_.keep_strategy), options_.slice);
}

Result<DataFrame> CacheExecNode::execute(expr::RunState& state) {
  std::shared_ptr<expr::FrameCacheSlot> entry = state.frame_cache_slot(id_, cache_hits_);
  // fetch_sub returns the count before the decrement. If the counter starts at 2, three runs see
  // 2, 1 and 0, and the third removes the slot.
  const int64_t previous = entry->remaining_hits.fetch_sub(1, std::memory_order_acq_rel);
  bool hit = true;
  if (!entry->frame.is_filled()) {
    // The fill is tested again under the lock because another consumer may have completed it while
    // this one waited. The lock stays held while the input runs, so concurrent consumers wait for
    // the frame instead of computing it too.
    std::lock_guard lock(entry->fill_mutex);
    if (!entry->frame.is_filled()) {
      hit = false;
      VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
      entry->frame.set(std::move(frame));
    }
  }
  // Removal does not endanger the final read: `entry` shares ownership of the slot until this
  // method returns.
  if (hit && previous == 0) state.remove_frame_cache_slot(id_);
  if (state.verbose())
    write_diagnostic(fmt::format("CACHE {}: cache id: {:x}\n", hit ? "HIT" : "SET", id_));
  return *entry->frame.get();
}

Result<DataFrame> ExtContextExecNode::execute(expr::RunState& state) {
  std::vector<DataFrame> frames;
  frames.reserve(contexts_.size());
  for (ExecNodePtr& c : contexts_) {
    VEXIL_ASSIGN_OR_RETURN(DataFrame f, c->execute(state));
    frames.push_back(std::move(f));
  }
  // Set only after every context has succeeded, and before the input runs, since its expressions
  // may look up columns in these frames.
  state.set_external_frames(std::move(frames));
  return input_->execute(state);
}

}  // namespace vexil::mem
