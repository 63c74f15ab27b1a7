/// The join placeholder, its registry and the callback forks.
#include "vexil-pipe/executors/operators/placeholder.h"

#include "vexil-error/panic.h"

namespace vexil::pipe {

namespace {

// Each callback belongs to one worker thread and the installation runs before the probe pipeline,
// so a slot is never contended: waiting on one would hide a broken order of the stages.
template <typename F>
auto with_slot(OperatorSlot& slot, F&& f) {
  std::unique_lock<std::mutex> held(slot.lock, std::try_to_lock);
  if (!held.owns_lock()) panic("no-contention");
  if (!slot.op) panic("called `Option::unwrap()` on a `None` value");
  return f(*slot.op);
}

}  // namespace

std::shared_ptr<OperatorSlot> PlaceholderRegistry::register_slot(size_t thread_no) {
  auto slot = std::make_shared<OperatorSlot>();
  std::lock_guard<std::mutex> held(lock_);
  entries_.emplace_back(thread_no, slot);
  return slot;
}

void PlaceholderRegistry::install(PipeOperatorPtr op) const {
  std::lock_guard<std::mutex> held(lock_);
  for (const auto& [thread_no, slot] : entries_) {
    PipeOperatorPtr fork = op->fork(thread_no);
    std::unique_lock<std::mutex> slot_held(slot->lock, std::try_to_lock);
    if (!slot_held.owns_lock()) panic("no-contention");
    slot->op = std::move(fork);
  }
}

size_t PlaceholderRegistry::size() const {
  std::lock_guard<std::mutex> held(lock_);
  return entries_.size();
}

Result<OperatorOutcome> PlaceholderPipeOp::process_chunk(const PipeContext&, const ChunkBatch&) {
  panic("placeholder should be replaced");
}

PipeOperatorPtr PlaceholderPipeOp::fork(size_t thread_no) const {
  return std::make_unique<CallbackPipeOp>(registry_->register_slot(thread_no));
}

Result<OperatorOutcome> CallbackPipeOp::process_chunk(const PipeContext& context,
                                                      const ChunkBatch& chunk) {
  return with_slot(*slot_, [&](PipeOperator& op) { return op.process_chunk(context, chunk); });
}

Result<OperatorOutcome> CallbackPipeOp::drain() {
  return with_slot(*slot_, [](PipeOperator& op) { return op.drain(); });
}

bool CallbackPipeOp::needs_drain() const {
  return with_slot(*slot_, [](PipeOperator& op) { return op.needs_drain(); });
}

PipeOperatorPtr CallbackPipeOp::fork(size_t) const { panic("should not be called"); }

}  // namespace vexil::pipe
