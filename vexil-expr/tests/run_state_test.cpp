/// Tests of RunState copies, caches and interruption.
#include "vexil-expr/state/run_state.h"

#include <gtest/gtest.h>

#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"

namespace vexil::expr {
namespace {

GroupIndexView slices_view(std::vector<GroupSlice> s) { return GroupIndexView::share(GroupIndex{GroupSlices{std::move(s), false}}); }

TEST(RunStateTest, FlagsFollowVerboseSwitch) {
  struct Case {
    const char* value;
    int flags;
  } cases[] = {{"1", 3}, {"true", 2}, {"0", 2}, {nullptr, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    env.emplace_back("VEXIL_VERBOSE", c.value ? std::optional<std::string>(c.value) : std::nullopt);
    EXPECT_EQ(test::run_in_child(env, [&] { return RunState().flags() == c.flags; }), 0);
  }
}

TEST(RunStateTest, CloneKeepsSchemaAndWindowCacheSplitRenewsThem) {
  RunState s;
  auto schema = std::make_shared<const Schema>();
  s.set_schema(schema);
  RunState c = s.clone();
  RunState p = s.split();
  ASSERT_TRUE(c.get_schema().has_value());
  EXPECT_EQ(c.get_schema()->get(), schema.get());
  EXPECT_FALSE(p.get_schema().has_value());

  c.insert_window_groups("k", slices_view({{0, 1}}));
  p.insert_window_groups("j", slices_view({{0, 2}}));
  EXPECT_TRUE(s.get_window_groups("k").has_value());
  EXPECT_FALSE(s.get_window_groups("j").has_value());

  // A second insert replaces; clearing keeps the maps.
  s.insert_window_groups("k", slices_view({{0, 1}, {1, 1}}));
  EXPECT_EQ(s.get_window_groups("k")->len(), 2u);
  s.insert_window_map("m", std::make_shared<const IdxColumn>());
  s.clear_window_cache();
  EXPECT_FALSE(s.get_window_groups("k").has_value());
  EXPECT_NE(s.get_window_map("m"), nullptr);
}

TEST(RunStateTest, FrameCacheSlotIsCreatedOnce) {
  RunState s;
  auto a = s.frame_cache_slot(7, 3);
  a->remaining_hits.fetch_sub(1);
  auto b = s.clone().frame_cache_slot(7, 10);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(b->remaining_hits.load(), 2);
  s.remove_frame_cache_slot(7);
  EXPECT_PANIC("frame cache slot", s.remove_frame_cache_slot(7));
}

// Every copy reads the call's one stop flag, which a new call starts clear.
TEST(RunStateTest, StopFlagIsTheCallsOne) {
  {
    InterruptScope call;
    RunState s;
    EXPECT_OK(s.should_stop());
    RunState p = s.split();
    p.request_stop();
    EXPECT_TRUE(interrupt_requested());
    Status stopped = s.should_stop();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(is_interrupted_error(stopped.error()));
  }
  InterruptScope next;
  EXPECT_OK(RunState{}.should_stop());
}

}  // namespace
}  // namespace vexil::expr
