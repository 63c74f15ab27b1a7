// The join placeholder, the join build sink and its probes, against the in-memory join.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-error/panic.h"
#include "vexil-pipe/executors/operators/placeholder.h"

namespace vexil::pipe {
namespace {

// Records the thread slots it is forked for and answers `needs_drain` as configured.
struct ForkLog {
  std::vector<size_t> forks;
};

class LoggedOp final : public PipeOperator {
 public:
  LoggedOp(std::shared_ptr<ForkLog> log, int tag, size_t slot = 0, bool drain = false)
      : log_(std::move(log)), tag_(tag), slot_(slot), drain_(drain) {}
  Result<OperatorOutcome> process_chunk(const PipeContext&, const ChunkBatch& chunk) override {
    return OperatorOutcome::finished(ChunkBatch{chunk.frame, uint32_t(tag_ * 100 + slot_)});
  }
  bool needs_drain() const override { return drain_; }
  PipeOperatorPtr fork(size_t thread_no) const override {
    log_->forks.push_back(thread_no);
    return std::make_unique<LoggedOp>(log_, tag_, thread_no, drain_);
  }
  std::string_view kind_name() const override { return "logged"; }

 private:
  std::shared_ptr<ForkLog> log_;
  int tag_;
  size_t slot_;
  bool drain_;
};

uint32_t run_chunk(PipeOperator& op) {
  const expr::RunState state;
  const PipeContext context{state};
  auto out = op.process_chunk(context, ChunkBatch{DataFrame(), 7});
  EXPECT_TRUE(out.has_value());
  return out->chunk->chunk_no;
}

TEST(JoinPlaceholder, InstallForksOncePerRegisteredSlotInOrderAndReinstallReplaces) {
  PlaceholderRegistryRef registry = new_placeholder();
  PlaceholderPipeOp placeholder(registry);
  EXPECT_EQ(placeholder.kind_name(), "placeholder");
  EXPECT_FALSE(placeholder.needs_drain());
  std::vector<PipeOperatorPtr> callbacks;
  for (size_t t : {0, 1, 2}) callbacks.push_back(placeholder.fork(t));
  EXPECT_EQ(callbacks[0]->kind_name(), "callback");

  auto log = std::make_shared<ForkLog>();
  install_operator(*registry, std::make_unique<LoggedOp>(log, 1, 0, true));
  EXPECT_EQ(log->forks, (std::vector<size_t>{0, 1, 2}));
  for (size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(run_chunk(*callbacks[t]), 100 + t);
    EXPECT_TRUE(callbacks[t]->needs_drain());
  }

  auto second = std::make_shared<ForkLog>();
  install_operator(*registry, std::make_unique<LoggedOp>(second, 2));
  EXPECT_EQ(second->forks, (std::vector<size_t>{0, 1, 2}));
  for (size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(run_chunk(*callbacks[t]), 200 + t);
    EXPECT_FALSE(callbacks[t]->needs_drain());
  }
}

TEST(JoinPlaceholder, MisusesAreInternalErrors) {
  PlaceholderRegistryRef registry = new_placeholder();
  PlaceholderPipeOp placeholder(registry);
  // No fork yet: the installation forks nothing.
  auto log = std::make_shared<ForkLog>();
  install_operator(*registry, std::make_unique<LoggedOp>(log, 1));
  EXPECT_TRUE(log->forks.empty());

  PipeOperatorPtr late = placeholder.fork(0);
  const expr::RunState state;
  const PipeContext context{state};
  EXPECT_THROW((void)late->needs_drain(), Panic);
  EXPECT_THROW((void)placeholder.process_chunk(context, ChunkBatch{}), Panic);
  EXPECT_THROW((void)late->fork(1), Panic);
}

}  // namespace
}  // namespace vexil::pipe
