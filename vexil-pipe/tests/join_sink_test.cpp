// The join placeholder, the join build sink and its probes, against the in-memory join.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/stack.h"
#include "vexil-error/panic.h"
#include "vexil-ops/frame/join/join.h"
#include "vexil-pipe/executors/operators/placeholder.h"
#include "vexil-pipe/executors/sinks/joins/build.h"
#include "vexil-pipe/executors/sinks/joins/probe.h"
#include "vexil-pipe/executors/sinks/joins/setup.h"
#include "vexil-pipe/tests/frame_rows.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {
namespace {

// Records the thread slots it is forked for and answers `needs_drain` as configured.
struct ForkLog {
  // Thread numbers in the order the forks were asked for. The log is shared by an operator and its
  // forks, so one log shows them all.
  std::vector<size_t> forks;
};

class LoggedOp final : public PipeOperator {
 public:
  LoggedOp(std::shared_ptr<ForkLog> log, int tag, size_t slot = 0, bool drain = false)
      : log_(std::move(log)), tag_(tag), slot_(slot), drain_(drain) {}
  Result<OperatorOutcome> process_chunk(const PipeContext&, const ChunkBatch& chunk) override {
    // The incoming chunk number is replaced by tag * 100 + slot, so tag 2 on slot 1 answers 201.
    // Slots have to stay below 100 for the number to be unambiguous.
    return OperatorOutcome::finished(ChunkBatch{chunk.frame, uint32_t(tag_ * 100 + slot_)});
  }
  bool needs_drain() const override { return drain_; }
  PipeOperatorPtr fork(size_t thread_no) const override {
    // Logs the request before making the copy. Tag and drain answer carry over; only the slot
    // changes.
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

// Sends an empty chunk numbered 7 and returns the number that comes back. As LoggedOp overwrites
// the 7, the result names the operator that ran.
uint32_t run_chunk(PipeOperator& op) {
  const expr::RunState state;
  const PipeContext context{state};
  auto out = op.process_chunk(context, ChunkBatch{DataFrame(), 7});
  EXPECT_TRUE(out.has_value());
  return out->chunk->chunk_no;
}

// Probe pipelines are forked before the join table exists, so each fork of the placeholder
// registers its slot and works through whatever is installed later. The test checks that an
// installation forks the operator once for each of slots 0, 1 and 2, and that a second
// installation takes over in the same callbacks.
TEST(JoinPlaceholder, InstallForksOncePerRegisteredSlotInOrderAndReinstallReplaces) {
  PlaceholderRegistryRef registry = new_placeholder();
  PlaceholderPipeOp placeholder(registry);
  EXPECT_EQ(placeholder.kind_name(), "placeholder");
  EXPECT_FALSE(placeholder.needs_drain());
  std::vector<PipeOperatorPtr> callbacks;
  // These forks must precede the installation, which makes operators just for the slots registered
  // by then.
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
  // The second operator has another tag and does not drain, so both the chunk numbers and the
  // needs_drain answers must change.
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

  // This slot registers after the installation and so has no operator behind it; asking it
  // anything panics. Neither can the placeholder itself process a chunk, nor a callback be forked
  // again.
  PipeOperatorPtr late = placeholder.fork(0);
  const expr::RunState state;
  const PipeContext context{state};
  EXPECT_THROW((void)late->needs_drain(), Panic);
  EXPECT_THROW((void)placeholder.process_chunk(context, ChunkBatch{}), Panic);
  EXPECT_THROW((void)late->fork(1), Panic);
}

// ---- Build sink and probes against the in-memory join
// ---------------------------------------------

using ops::JoinArgs;
using ops::JoinKind;
using ops::KeyMergeRule;
using test::frame_rows;
using test::sorted_frame_rows;
using Opt = std::optional<int64_t>;
using OptS = std::optional<std::string_view>;

Column ints(const char* name, std::vector<Opt> v) {
  return Column(wrap_column_as_series(Int64Column::from_options(name, v)));
}
Column texts(const char* name, std::vector<OptS> v) {
  return Column(wrap_column_as_series(StringColumn::from_options(name, v)));
}

// Keys k (Int64) and s (String) with repeats and nulls on both sides; v clashes between the sides.
DataFrame left_frame() {
  // Keys 1, 2 and null occur twice, 5 and 7 once, and 7 has no partner on the right. On k alone an
  // inner join gives 2 + 4 + 1 = 7 rows for keys 1, 2 and 5, and 4 more for the nulls when nulls
  // join.
  return frame_new_unchecked(8, {ints("k", {1, 2, 2, std::nullopt, 5, 7, 1, std::nullopt}),
                                 texts("s", {"a", "b", "b", "c", "x", "y", "z", std::nullopt}),
                                 ints("v", {10, 11, 12, 13, 14, 15, 16, 17})});
}
DataFrame right_frame() {
  // Key 9 has no partner on the left, so a full join must add it. The w column exists only on this
  // side and shares no value with the left k, so a join of k with w matches nothing and tests the
  // output columns alone.
  return frame_new_unchecked(
      7, {ints("k", {2, 1, 9, std::nullopt, 2, 5, std::nullopt}),
          texts("s", {"b", "a", "q", "c", "b", "w", std::nullopt}),
          ints("v", {20, 21, 22, 23, 24, 25, 26}), ints("w", {30, 31, 32, 33, 34, 35, 36})});
}

// Compiles plain column references into pipe expressions. The frame supplies just the schema; the
// arena ends here, so the result must not depend on it.
JoinKeyExprs key_exprs(const std::vector<const char*>& names, const DataFrame& frame) {
  plan::NodeArena<plan::ExprNode> arena;
  auto out = std::make_shared<std::vector<PipeExprRef>>();
  for (const char* n : names) {
    const plan::Node node = arena.add({plan::an::Column{NameStr(n)}});
    out->push_back(*to_pipe_expr(plan::ExprIR(node, plan::ExprOutputName::column_lhs(NameStr(n))),
                                 arena, frame.schema()));
  }
  return out;
}

std::vector<DataFrame> split(const DataFrame& frame, size_t rows) {
  std::vector<DataFrame> out;
  // An empty chunk first: it never counts as a build chunk.
  out.push_back(frame_slice(frame, 0, 0));
  // The last slice may ask for more rows than remain and gets what is there: 8 rows by 3 give
  // chunks of 3, 3 and 2 after the empty one.
  for (size_t at = 0; at < frame.height(); at += rows)
    out.push_back(frame_slice(frame, int64_t(at), rows));
  return out;
}

// How stream_join cuts and spreads the chunks. The result must not depend on these numbers, only
// the order of its rows may.
struct StreamRun {
  size_t forks_used = 1;  // 1: every chunk on slot 0; else round robin over every slot
  size_t build_rows = 2;
  size_t probe_rows = 3;
};

// Runs the join as the pipelines do: the build side through forks of the build sink, merged and
// finished, the probe side through the placeholder's forks, then the drains.
Result<DataFrame> stream_join(const DataFrame& left, const DataFrame& right,
                              const std::vector<const char*>& left_on,
                              const std::vector<const char*>& right_on, const JoinArgs& args,
                              bool swapped, const StreamRun& run) {
  JoinBuildConfig config;
  config.args = args;
  config.suffix = ops::join_suffix(args);
  config.swapped = swapped;
  config.join_nulls = args.join_nulls;
  // `swapped` means that the right input builds the table and the left one probes. The key
  // expressions are crossed over with it, so that each list is compiled against the schema of its
  // own side.
  const DataFrame& build = swapped ? right : left;
  const DataFrame& probe = swapped ? left : right;
  config.build_key_exprs = key_exprs(swapped ? right_on : left_on, build);
  config.probe_key_exprs = key_exprs(swapped ? left_on : right_on, probe);
  std::vector<NameStr> ln(left_on.begin(), left_on.end()), rn(right_on.begin(), right_on.end());
  const bool full = args.how == JoinKind::Full;
  // Key names are supplied for full joins only. They stay tied to the left and right inputs,
  // whatever side builds.
  config.key_names_left =
      std::make_shared<const std::vector<NameStr>>(full ? ln : std::vector<NameStr>{});
  config.key_names_right =
      std::make_shared<const std::vector<NameStr>>(full ? rn : std::vector<NameStr>{});
  config.placeholder = new_placeholder();
  config.build_schema = build.schema();
  config.probe_schema = probe.schema();
  // Has to be made before the config is moved into the sink on the next line, as it shares the
  // config's registry. That sharing is how the finished build reaches the probes.
  PlaceholderPipeOp placeholder(config.placeholder);
  PipeSinkPtr first = new_join_build_sink(std::move(config));

  const size_t slots = thread_count();
  const size_t used = std::min(run.forks_used, slots);
  std::vector<PipeSinkPtr> sinks;
  std::vector<PipeOperatorPtr> probes;
  // Every slot gets a sink fork and a probe fork, even when fewer are used for chunks. The probes
  // must register before finish, which installs the join operator for the registered slots.
  for (size_t t = 0; t < slots; ++t) {
    sinks.push_back(first->fork(t));
    probes.push_back(placeholder.fork(t));
  }
  const expr::RunState state;
  const PipeContext context{state};
  const std::vector<DataFrame> build_chunks = split(build, run.build_rows);
  for (size_t i = 0; i < build_chunks.size(); ++i) {
    // Chunk i goes to slot i % used and keeps its source number i. The leading empty chunk has
    // number 0 and therefore lands on slot 0.
    VEXIL_TRY(sinks[i % used]->push_chunk(context, ChunkBatch{build_chunks[i], uint32_t(i)}));
  }
  // Slots that got no chunk are merged too, so merging an empty build fork is covered whenever
  // there are more slots than used ones.
  for (size_t t = 1; t < slots; ++t) sinks[0]->merge_from(*sinks[t]);
  // A build sink ends in an operator, not in a frame: its result is the probe now standing behind
  // the placeholder.
  VEXIL_ASSIGN_OR_RETURN(SinkOutput finished, sinks[0]->finish(context));
  EXPECT_TRUE(std::holds_alternative<SinkOutput::Operator>(finished.v));

  std::vector<DataFrame> outs;
  // A probe side without rows sends no chunk at all, not even an empty one, so a full join then
  // has to produce its output from the drains alone.
  const std::vector<DataFrame> probe_chunks =
      probe.height() == 0 ? std::vector<DataFrame>{} : split(probe, run.probe_rows);
  for (size_t i = 0; i < probe_chunks.size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(
        OperatorOutcome o,
        probes[i % used]->process_chunk(context, ChunkBatch{probe_chunks[i], uint32_t(i)}));
    // The probe passes the chunk number through, which later steps need to restore the source
    // order.
    EXPECT_EQ(o.chunk->chunk_no, i);
    outs.push_back(std::move(o.chunk->frame));
  }
  // Draining comes after the last probe chunk, because a build row counts as unmatched only when
  // no chunk can match it any more. Each slot is asked, including those that saw no chunk.
  for (size_t t = 0; t < slots; ++t) {
    if (!probes[t]->needs_drain()) continue;
    VEXIL_ASSIGN_OR_RETURN(OperatorOutcome o, probes[t]->drain());
    outs.push_back(std::move(o.chunk->frame));
  }
  // With no probe chunk and no drain there is nothing to take a schema from, so the caller gets a
  // default frame. Tests that can end here compare heights before names.
  if (outs.empty()) return DataFrame();
  DataFrame all = outs[0];
  for (size_t i = 1; i < outs.size(); ++i) {
    // Drained frames must have the same columns in the same order as the probed ones, otherwise
    // they could not be stacked.
    EXPECT_EQ(frame_column_names_owned(outs[i]), frame_column_names_owned(all)) << i;
    VEXIL_TRY(frame_vstack(all, outs[i]));
  }
  return all;
}

// The reference result: the same inputs through the in-memory join, with the key columns looked up
// by name and passed as series.
Result<DataFrame> memory_join(const DataFrame& left, const DataFrame& right,
                              const std::vector<const char*>& left_on,
                              const std::vector<const char*>& right_on, const JoinArgs& args) {
  std::vector<Series> lk, rk;
  for (const char* n : left_on) lk.push_back((*frame_column(left, n))->materialized_series());
  for (const char* n : right_on) rk.push_back((*frame_column(right, n))->materialized_series());
  return ops::join_data_frames(left, right, lk, rk, args, nullptr, true, false);
}

// One join to compare. `swapped` sets the build side for the streamed run only; the in-memory join
// has no such choice to match.
struct JoinCase {
  const char* what;
  JoinKind how;
  KeyMergeRule coalesce;
  bool swapped;
  bool join_nulls;
  std::vector<const char*> left_on;
  std::vector<const char*> right_on;
};

// Every case runs once in memory and three times streamed. The left joins all have the right side
// building, since the left rows have to stream through to keep their order. Two-key cases show
// pairs matching as a whole: on (k, s) an inner join gives 5 rows, and 7 when nulls join, because
// (null, "c") and (null, null) then match as well.
TEST(StreamingJoin, EqualsTheInMemoryJoin) {
  const std::vector<JoinCase> cases = {
      {"inner, left builds",
       JoinKind::Inner,
       KeyMergeRule::JoinSpecific,
       false,
       false,
       {"k"},
       {"k"}},
      {"inner, right builds",
       JoinKind::Inner,
       KeyMergeRule::JoinSpecific,
       true,
       false,
       {"k"},
       {"k"}},
      {"inner coalescing",
       JoinKind::Inner,
       KeyMergeRule::CoalesceColumns,
       true,
       false,
       {"k"},
       {"k"}},
      {"inner, nulls join", JoinKind::Inner, KeyMergeRule::JoinSpecific, false, true, {"k"}, {"k"}},
      {"inner, two keys",
       JoinKind::Inner,
       KeyMergeRule::JoinSpecific,
       true,
       false,
       {"k", "s"},
       {"k", "s"}},
      {"inner, two keys, nulls join",
       JoinKind::Inner,
       KeyMergeRule::JoinSpecific,
       false,
       true,
       {"s", "k"},
       {"s", "k"}},
      {"inner, keys of other names",
       JoinKind::Inner,
       KeyMergeRule::JoinSpecific,
       false,
       false,
       {"k"},
       {"w"}},
      {"inner, keeping keys",
       JoinKind::Inner,
       KeyMergeRule::KeepColumns,
       false,
       false,
       {"k"},
       {"w"}},
      {"inner, keeping keys, right builds",
       JoinKind::Inner,
       KeyMergeRule::KeepColumns,
       true,
       false,
       {"s"},
       {"s"}},
      {"left", JoinKind::Left, KeyMergeRule::JoinSpecific, true, false, {"k"}, {"k"}},
      {"left, nulls join", JoinKind::Left, KeyMergeRule::JoinSpecific, true, true, {"k"}, {"k"}},
      {"left, two keys",
       JoinKind::Left,
       KeyMergeRule::JoinSpecific,
       true,
       false,
       {"k", "s"},
       {"k", "s"}},
      {"left, keeping keys", JoinKind::Left, KeyMergeRule::KeepColumns, true, false, {"s"}, {"s"}},
      {"full, left builds", JoinKind::Full, KeyMergeRule::JoinSpecific, false, false, {"k"}, {"k"}},
      {"full, right builds", JoinKind::Full, KeyMergeRule::JoinSpecific, true, false, {"k"}, {"k"}},
      {"full coalescing",
       JoinKind::Full,
       KeyMergeRule::CoalesceColumns,
       false,
       false,
       {"k"},
       {"k"}},
      {"full coalescing, right builds",
       JoinKind::Full,
       KeyMergeRule::CoalesceColumns,
       true,
       false,
       {"k"},
       {"k"}},
      {"full, nulls join", JoinKind::Full, KeyMergeRule::JoinSpecific, true, true, {"k"}, {"k"}},
      {"full coalescing, two keys",
       JoinKind::Full,
       KeyMergeRule::CoalesceColumns,
       false,
       false,
       {"k", "s"},
       {"k", "s"}},
  };
  const DataFrame left = left_frame();
  const DataFrame right = right_frame();
  for (const JoinCase& c : cases) {
    JoinArgs args = JoinArgs::of(c.how);
    args.coalesce = c.coalesce;
    args.join_nulls = c.join_nulls;
    ASSERT_OK_AND_ASSIGN(DataFrame want, memory_join(left, right, c.left_on, c.right_on, args));
    // Three layouts: one slot with small chunks, up to four slots with one build row per chunk,
    // and chunks larger than either input. In the last, the whole side is a single chunk following
    // the empty one.
    for (const StreamRun run : {StreamRun{1, 2, 3}, StreamRun{4, 1, 2}, StreamRun{4, 100, 100}}) {
      SCOPED_TRACE(std::string(c.what) + ", forks " + std::to_string(run.forks_used) +
                   ", chunk rows " + std::to_string(run.build_rows));
      ASSERT_OK_AND_ASSIGN(DataFrame got,
                           stream_join(left, right, c.left_on, c.right_on, args, c.swapped, run));
      // Names are compared in order, so a swapped build must still put the left columns first as
      // the in-memory join does. Rows are compared as a multiset, since matches and drained rows
      // may come in another order.
      EXPECT_EQ(frame_column_names_owned(got), frame_column_names_owned(want));
      EXPECT_EQ(sorted_frame_rows(got), sorted_frame_rows(want));
      // The probe side streams in order: a left join keeps the left rows' order.
      if (c.how == JoinKind::Left) {
        EXPECT_EQ(frame_rows(got), frame_rows(want));
      }
    }
  }
}

// With an empty build side the left and full joins must still return the 8 left rows. With an
// empty probe side only the full join has output, the 7 right rows, and these come from the
// drains.
TEST(StreamingJoin, EmptySides) {
  const DataFrame left = left_frame();
  const DataFrame right = right_frame();
  const DataFrame no_left = frame_slice(left, 0, 0);
  const DataFrame no_right = frame_slice(right, 0, 0);
  for (JoinKind how : {JoinKind::Inner, JoinKind::Left, JoinKind::Full}) {
    for (bool empty_build : {true, false}) {
      SCOPED_TRACE(std::string(ops::join_kind_text(how)) +
                   (empty_build ? ", empty build" : ", empty probe"));
      // The right input builds; a full join drains every build row even when no probe chunk came.
      const DataFrame& l = empty_build ? left : no_left;
      const DataFrame& r = empty_build ? no_right : right;
      const JoinArgs args = JoinArgs::of(how);
      ASSERT_OK_AND_ASSIGN(DataFrame want, memory_join(l, r, {"k"}, {"k"}, args));
      ASSERT_OK_AND_ASSIGN(DataFrame got,
                           stream_join(l, r, {"k"}, {"k"}, args, true, StreamRun{4, 2, 2}));
      EXPECT_EQ(got.height(), want.height());
      // Without rows the streamed run may return a default frame that has no columns, so names are
      // compared only when there is output.
      if (want.height() > 0) {
        EXPECT_EQ(frame_column_names_owned(got), frame_column_names_owned(want));
        EXPECT_EQ(sorted_frame_rows(got), sorted_frame_rows(want));
      }
    }
  }
}

TEST(StreamingJoin, ClashAfterSuffixIsDuplicate) {
  // "v_right" exists on the left already, so the suffixed right "v" collides.
  const DataFrame left =
      frame_new_unchecked(2, {ints("k", {1, 2}), ints("v", {1, 2}), ints("v_right", {3, 4})});
  const DataFrame right = frame_new_unchecked(2, {ints("k", {1, 2}), ints("v", {5, 6})});
  for (JoinKind how : {JoinKind::Inner, JoinKind::Left, JoinKind::Full}) {
    // The streamed join must fail with the same error kind and column name as the in-memory one,
    // for each kind of join.
    EXPECT_ENGINE_ERROR(Duplicate, "v_right",
                        memory_join(left, right, {"k"}, {"k"}, JoinArgs::of(how)));
    EXPECT_ENGINE_ERROR(
        Duplicate, "v_right",
        stream_join(left, right, {"k"}, {"k"}, JoinArgs::of(how), true, StreamRun{1, 2, 2}));
  }
}

// Filing ids stays within the chunk field of an id: the chunks are folded into one first.
TEST(JoinBuildSink, ChunksAreCombinedBeforeTheChunkIndexOverflows) {
  const DataFrame right = right_frame();
  JoinBuildConfig config;
  config.args = JoinArgs::of(JoinKind::Left);
  config.swapped = true;
  config.suffix = "_right";
  config.build_key_exprs = key_exprs({"k"}, right);
  config.probe_key_exprs = key_exprs({"k"}, left_frame());
  // A left join needs no key names, so both sides share one empty list.
  config.key_names_left = config.key_names_right = std::make_shared<const std::vector<NameStr>>();
  config.placeholder = new_placeholder();
  config.build_schema = right.schema();
  config.probe_schema = left_frame().schema();
  // The partitioned tables, which one plain key would not take.
  config.row_encoded_keys = true;
  // Built directly rather than through the factory, to reach the chunk limit and the tables. The
  // sink gets a copy of the config, so the placeholder in the local one remains usable below.
  JoinBuildPipeSink sink(std::make_shared<const JoinBuildConfig>(config));
  // A limit of 3 makes the folding happen within 7 one-row chunks. After each push fewer than 3
  // chunks may remain.
  sink.set_chunk_limit(3);
  const expr::RunState state;
  const PipeContext context{state};
  for (size_t at = 0; at < right.height(); ++at) {
    EXPECT_OK(
        sink.push_chunk(context, ChunkBatch{frame_slice(right, int64_t(at), 1), uint32_t(at)}));
    EXPECT_LT(sink.chunk_count(), 3u);
  }
  // Every id names its row in the kept chunks, and keys seen twice share one entry.
  size_t ids = 0, entries = 0;
  // Folding changes the chunk and row that an id refers to, so ids filed earlier must be
  // rewritten. This walks every entry and checks that each id points into a kept chunk and at a
  // row with the same key bytes as the entry's first row.
  for (const JoinHashTable& t : sink.tables()) {
    for (const JoinTableEntry& e : t.entries()) {
      ++entries;
      EXPECT_EQ(e.rows[0], e.first_row);
      for (ChunkRowId id : e.rows) {
        ++ids;
        ASSERT_LT(chunk_row_id_chunk(id), sink.chunk_count());
        const auto want = key_bytes_of(sink.key_rows(), e.first_row);
        const auto have = key_bytes_of(sink.key_rows(), id);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), have.begin(), have.end()));
      }
    }
  }
  // All 7 build rows are filed, the two null keys included, even though this join does not match
  // nulls.
  EXPECT_EQ(ids, right.height());
  EXPECT_EQ(entries, 5u);  // 2, 1, 9, null, 5
  PlaceholderPipeOp placeholder(config.placeholder);
  // The fork must exist before finish installs the probe, or it would have no operator behind it.
  PipeOperatorPtr probe = placeholder.fork(0);
  ASSERT_OK_AND_ASSIGN(SinkOutput out, sink.finish(context));
  (void)out;
  const DataFrame left = left_frame();
  ASSERT_OK_AND_ASSIGN(OperatorOutcome o, probe->process_chunk(context, ChunkBatch{left, 0}));
  ASSERT_OK_AND_ASSIGN(DataFrame want,
                       memory_join(left, right, {"k"}, {"k"}, JoinArgs::of(JoinKind::Left)));
  // The exact order is compared: the left input goes in as one chunk, and a left join keeps its
  // row order.
  EXPECT_EQ(frame_rows(o.chunk->frame), frame_rows(want));
}

// A left join builds on the right even when that side is larger. Otherwise the side with fewer
// rows builds, and a tie of 10 against 10 goes to the left. In the last case the left builds
// either way: the estimates favour it, and its exact 1000 against the right estimate of 1000 would
// be a tie.
TEST(JoinBuildSink, BuildSideChoice) {
  struct Case {
    JoinKind how;
    std::optional<uint64_t> left_exact, right_exact;
    uint64_t left_estimate, right_estimate;
    bool right_builds;
  };
  const std::vector<Case> cases = {
      {JoinKind::Left, 1, 1000, 1, 1000, true},
      {JoinKind::Inner, std::nullopt, std::nullopt, 1000, 10, true},
      {JoinKind::Inner, std::nullopt, std::nullopt, 10, 1000, false},
      {JoinKind::Inner, std::nullopt, std::nullopt, 10, 10, false},
      {JoinKind::Full, 10, 1000, 1000, 10, false},  // exact counts win over the estimates
      {JoinKind::Full, 1000, std::nullopt, 10, 1000, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    plan::JoinOptions o;
    o.args = JoinArgs::of(cases[i].how);
    // The pair is the exact count, if known, followed by the estimate.
    o.rows_left = {cases[i].left_exact, cases[i].left_estimate};
    o.rows_right = {cases[i].right_exact, cases[i].right_estimate};
    EXPECT_EQ(join_builds_right(o), cases[i].right_builds) << i;
  }
}

// Inner and left joins on one key whose types meet in the in-memory join's tables take them; the
// other joins file row-encoded keys.
TEST(JoinBuildSink, OnePlainKeyTakesTheInMemoryTables) {
  // The single-key tables need an inner or left join, exactly one key and key types that meet. An
  // Int64 key against a String key fails the last condition, and row_encoded_keys turns the tables
  // off even where all three hold.
  struct Case {
    JoinKind how;
    std::vector<const char*> build_on, probe_on;
    bool row_encoded;
    bool single;
  };
  const std::vector<Case> cases = {
      {JoinKind::Inner, {"k"}, {"k"}, false, true},
      {JoinKind::Left, {"s"}, {"s"}, false, true},
      {JoinKind::Full, {"k"}, {"k"}, false, false},
      {JoinKind::Inner, {"k", "s"}, {"k", "s"}, false, false},
      {JoinKind::Left, {"k"}, {"s"}, false, false},  // types that do not meet
      {JoinKind::Left, {"k"}, {"k"}, true, false},
  };
  const DataFrame build = right_frame(), probe = left_frame();
  for (size_t i = 0; i < cases.size(); ++i) {
    // The choice is made from the config alone, before any sink exists, so no placeholder or
    // suffix is set.
    JoinBuildConfig config;
    config.args = JoinArgs::of(cases[i].how);
    config.build_key_exprs = key_exprs(cases[i].build_on, build);
    config.probe_key_exprs = key_exprs(cases[i].probe_on, probe);
    config.build_schema = build.schema();
    config.probe_schema = probe.schema();
    config.row_encoded_keys = cases[i].row_encoded;
    EXPECT_EQ(join_uses_single_key_table(config), cases[i].single) << i;
  }
}

// Keys from one category map join on their codes; a pair of maps the in-memory join refuses is
// refused when the build sink is made.
TEST(StreamingJoin, CategoricalKeys) {
  // All values are cast in one series, so the slices taken from it below share one category map
  // and equal codes mean equal text.
  ASSERT_OK_AND_ASSIGN(
      const Series cats,
      series_cast(wrap_column_as_series(StringColumn::from_options(
                      "c", std::vector<OptS>{"p", "q", "p", std::nullopt, "r", "q"})),
                  DataType::categorical(), CastMode::NonStrict));
  const DataFrame left =
      frame_new_unchecked(4, {Column(cats.slice(0, 4)), ints("v", {1, 2, 3, 4})});
  // Row 3, the null, is in both slices. Apart from it the right side has "r" and "q", and only "q"
  // has a partner, so the inner join gives 1 row, the left join 4 and the full join 6.
  const DataFrame right = frame_new_unchecked(3, {Column(cats.slice(3, 3)), ints("w", {5, 6, 7})});
  for (JoinKind how : {JoinKind::Inner, JoinKind::Left, JoinKind::Full}) {
    SCOPED_TRACE(ops::join_kind_text(how));
    const JoinArgs args = JoinArgs::of(how);
    ASSERT_OK_AND_ASSIGN(DataFrame want, memory_join(left, right, {"c"}, {"c"}, args));
    ASSERT_OK_AND_ASSIGN(DataFrame got,
                         stream_join(left, right, {"c"}, {"c"}, args, true, StreamRun{4, 1, 1}));
    // Keeps the comparison from passing on two empty results.
    EXPECT_GT(want.height(), 0u);
    EXPECT_EQ(sorted_frame_rows(got), sorted_frame_rows(want));
  }
}

// A minimal plan of two in-memory scans under one join node on a single key per side, for tests
// that start from a plan. It owns both arenas, and `join` is an index into `plans`, so the object
// has to outlive any use of the node.
struct JoinPlan {
  plan::NodeArena<plan::IR> plans;
  plan::NodeArena<plan::ExprNode> exprs;
  plan::Node join;

  JoinPlan(const DataFrame& left, const DataFrame& right, const char* left_on, const char* right_on,
           JoinArgs args, plan::RowCountEstimate rows_left, plan::RowCountEstimate rows_right) {
    auto scan = [&](const DataFrame& df) {
      auto p = std::make_shared<const DataFrame>(df);
      return plans.add(plan::IR{plan::ir::DataFrameScan{p, p->schema(), nullptr}});
    };
    const plan::Node l = scan(left);
    const plan::Node r = scan(right);
    auto key = [&](const char* n) {
      return plan::ExprIR(exprs.add({plan::an::Column{NameStr(n)}}),
                          plan::ExprOutputName::column_lhs(NameStr(n)));
    };
    auto options = std::make_shared<plan::JoinOptions>();
    options->args = std::move(args);
    // Row counts go into the options as given; the choice of build side is read from them, not
    // from the height of the scanned frames.
    options->rows_left = rows_left;
    options->rows_right = rows_right;
    join = plans.add(
        plan::IR{plan::ir::Join{l, r, nullptr, {key(left_on)}, {key(right_on)}, options}});
  }
};

// Checks what the set-up derives from a join node. The full join has 1000 rows against 10, so the
// right side builds, and it alone carries key names. The inner join builds on the left with its
// own suffix, and the left join builds on the right despite the larger count. A missing suffix
// becomes "_right".
TEST(JoinBuildSetUp, SidesNamesAndSuffixFromTheJoinNode) {
  const DataFrame left = frame_new_unchecked(2, {ints("a", {1, 2}), ints("v", {1, 2})});
  const DataFrame right = frame_new_unchecked(2, {ints("b", {1, 2}), ints("v", {3, 4})});
  struct Case {
    JoinKind how;
    uint64_t left_rows, right_rows;
    std::optional<NameStr> suffix;
    bool swapped;
    std::vector<NameStr> left_names, right_names;
    NameStr want_suffix;
  };
  const std::vector<Case> cases = {
      {JoinKind::Full, 1000, 10, std::nullopt, true, {"a"}, {"b"}, "_right"},
      {JoinKind::Inner, 10, 1000, NameStr("_r"), false, {}, {}, "_r"},
      {JoinKind::Left, 10, 1000, std::nullopt, true, {}, {}, "_right"},
  };
  for (const Case& c : cases) {
    JoinArgs args = JoinArgs::of(c.how);
    args.suffix = c.suffix;
    // Only estimates are given, so they decide the side.
    JoinPlan p(left, right, "a", "b", args, {std::nullopt, c.left_rows},
               {std::nullopt, c.right_rows});
    // The map leads from the join node's index to the placeholder that the probe pipeline already
    // uses. The sink has to take that very registry, or its result would never reach the probes.
    JoinCallbacks callbacks{{p.join.idx, new_placeholder()}};
    ASSERT_OK_AND_ASSIGN(PipeSinkPtr sink,
                         join_build_sink_for_node(p.join, p.plans, p.exprs, callbacks));
    EXPECT_EQ(sink->kind_name(), "generic_join_build");
    EXPECT_TRUE(sink->builds_join_table());
    EXPECT_EQ(sink->join_node_id(), p.join);
    const JoinBuildConfig& config = static_cast<JoinBuildPipeSink&>(*sink).config();
    EXPECT_EQ(config.swapped, c.swapped);
    EXPECT_EQ(*config.key_names_left, c.left_names);
    EXPECT_EQ(*config.key_names_right, c.right_names);
    EXPECT_EQ(config.suffix, c.want_suffix);
    EXPECT_EQ(config.placeholder, callbacks.at(p.join.idx));
    EXPECT_EQ(config.build_schema->len(), 2u);
  }
  JoinPlan p(left, right, "a", "b", JoinArgs::of(JoinKind::Inner), {}, {});
  // Without an entry for the join node there is nowhere to install the probe, and this ends in a
  // panic, not an error value.
  EXPECT_THROW((void)join_build_sink_for_node(p.join, p.plans, p.exprs, {}), Panic);
}

TEST(JoinBuildSetUp, KeysOfTwoCategoryMapsAreRefusedByTheStreamedBuild) {
  // Each call casts separately, so the two columns get maps of their own although they hold the
  // same texts.
  auto cats = [](const char* name, std::vector<OptS> v) {
    return *series_cast(wrap_column_as_series(StringColumn::from_options(name, v)),
                        DataType::categorical(), CastMode::NonStrict);
  };
  const DataFrame left = frame_new_unchecked(2, {Column(cats("c", {"x", "y"}))});
  const DataFrame right = frame_new_unchecked(2, {Column(cats("c", {"y", "x"}))});
  // In memory the right key is re-encoded into the merged map; a stream's batches cannot share one.
  ASSERT_OK_AND_ASSIGN(DataFrame memory, memory_join(left, right, {"c"}, {"c"}, JoinArgs::of(JoinKind::Inner)));
  EXPECT_EQ(memory.height(), 2u);
  JoinPlan p(left, right, "c", "c", JoinArgs::of(JoinKind::Inner), {}, {});
  JoinCallbacks callbacks{{p.join.idx, new_placeholder()}};
  // The refusal comes when the sink is made, before any chunk is pushed, so no partial work is
  // done.
  const Result<PipeSinkPtr> sink = join_build_sink_for_node(p.join, p.plans, p.exprs, callbacks);
  ASSERT_FALSE(sink.has_value());
  EXPECT_EQ(sink.error().kind(), ErrorKind::StringCacheMismatch);
}

// A key column of `texts` as Categorical (of its own map) or Enum values, every row wrapped in one-element
// lists `depth` deep.
Series category_key(std::vector<OptS> texts, size_t depth, bool as_enum) {
  Series s = wrap_column_as_series(StringColumn::from_options("k", texts));
  DataType to = as_enum ? DataType::enum_(*category_map_local_from_categories({"a", "b", "c", "z"}))
                        : DataType::categorical();
  // Wraps the values and the target type in step, so depth 2 casts lists of lists of strings to
  // lists of lists of categories. If one were wrapped without the other, the cast below would not
  // fit.
  for (size_t d = 0; d < depth; ++d) {
    s = wrap_column_as_series(series_as_list_rows(s));
    to = DataType::list(std::move(to));
  }
  // Strict, so a text missing from the Enum's categories is an error instead of a silent null.
  Result<Series> out = series_cast(s, to, CastMode::Strict);
  EXPECT_TRUE(out.has_value());
  return *out;
}

// Category keys at the top level and in lists: keys of one map, and Enum keys of two maps of the same
// categories, stream and join as in memory; keys of two Categorical maps, which the in-memory join
// re-encodes into one, are refused by the streamed build, which the plan never hands them.
TEST(StreamingJoin, CategoryKeyShapes) {
  enum class Maps { One, Two, Enum };
  // "a" matches two right rows and "c" one, which gives the 3 rows expected below. "b", "z" and
  // the null have no partner. At depth 1 and more the null is an element inside a list.
  const std::vector<OptS> left_texts{"a", "b", "c", std::nullopt}, right_texts{"c", "a", "z", "a"};
  for (const size_t depth : {0u, 1u, 2u}) {
    for (const Maps maps : {Maps::One, Maps::Two, Maps::Enum}) {
      SCOPED_TRACE(fmt::format("list depth {}, {}", depth,
                               maps == Maps::One ? "one map" : maps == Maps::Two ? "two maps" : "Enum"));
      Series lk = category_key(left_texts, depth, maps == Maps::Enum);
      Series rk = category_key(right_texts, depth, maps == Maps::Enum);
      // One map requires one cast: all 8 texts are converted together and then split into the
      // first 4 and last 4 rows.
      if (maps == Maps::One) {
        std::vector<OptS> both = left_texts;
        both.insert(both.end(), right_texts.begin(), right_texts.end());
        const Series all = category_key(both, depth, false);
        lk = all.slice(0, 4);
        rk = all.slice(4, 4);
      }
      const DataFrame left = frame_new_unchecked(4, {Column(lk), ints("v", {0, 1, 2, 3})});
      const DataFrame right = frame_new_unchecked(4, {Column(rk), ints("w", {10, 11, 12, 13})});
      const JoinArgs args = JoinArgs::of(JoinKind::Inner);
      ASSERT_OK_AND_ASSIGN(DataFrame want, memory_join(left, right, {"k"}, {"k"}, args));
      EXPECT_EQ(want.height(), 3u);
      // The in-memory join above already succeeded with 3 rows, so the streamed build's refusal is
      // a limit of streaming and not of the data.
      if (maps == Maps::Two) {
        JoinPlan p(left, right, "k", "k", args, {}, {});
        JoinCallbacks callbacks{{p.join.idx, new_placeholder()}};
        const Result<PipeSinkPtr> sink = join_build_sink_for_node(p.join, p.plans, p.exprs, callbacks);
        ASSERT_FALSE(sink.has_value());
        EXPECT_EQ(sink.error().kind(), ErrorKind::StringCacheMismatch);
        continue;
      }
      ASSERT_OK_AND_ASSIGN(DataFrame got, stream_join(left, right, {"k"}, {"k"}, args, true, StreamRun{4, 1, 1}));
      EXPECT_EQ(sorted_frame_rows(got), sorted_frame_rows(want));
    }
  }
}

TEST(JoinKeyRows, NullRowsAndKeyPositions) {
  const DataFrame frame = frame_new_unchecked(
      3, {ints("a", {1, 1, 2}), ints("b", {5, 6, 7}), ints("c", {std::nullopt, std::nullopt, 3})});
  // The keys are the first and third columns, with b between them, so that the positions 0 and 2
  // differ from the keys' own indexes 0 and 1.
  const JoinKeyExprs keys = key_exprs({"a", "c"}, frame);
  const expr::RunState state;
  const PipeContext context{state};
  for (bool join_nulls : {false, true}) {
    // A fresh object for each null setting, so that nothing kept from the first round can affect
    // the second.
    JoinKeyRows rows(keys, true);
    ASSERT_OK_AND_ASSIGN(KeyRows r, rows.rows(context, frame, join_nulls));
    ASSERT_EQ(r.len(), 3u);
    // Row 0 has a null second key: null unless nulls join; rows 0 and 1 differ only there.
    EXPECT_EQ(r.validity() == nullptr || r.validity()->get_bit(0), join_nulls);
    // Row 2 has no null key and is valid under both settings. A missing validity bitmap means that
    // no row is null.
    EXPECT_TRUE(r.validity() == nullptr || r.validity()->get_bit(2));
    EXPECT_EQ(*rows.key_positions(), (std::vector<size_t>{0, 2}));
    // Rows 0 and 1 encode to the same bytes, (1, null), and b with 5 and 6 plays no part. The
    // bytes are there even when the row is marked null.
    EXPECT_TRUE(std::ranges::equal(r.value(0), r.value(1)));
    EXPECT_FALSE(std::ranges::equal(r.value(0), r.value(2)));
    // A chunk without rows gives no rows.
    ASSERT_OK_AND_ASSIGN(KeyRows none, rows.rows(context, frame_slice(frame, 0, 0), join_nulls));
    EXPECT_EQ(none.len(), 0u);
  }
}

TEST(JoinKeyNames, NamesAndNullColumns) {
  const DataFrame frame = frame_new_unchecked(2, {ints("a", {1, 2}), ints("b", {3, 4})});
  plan::NodeArena<plan::ExprNode> arena;
  auto exprs = std::make_shared<std::vector<PipeExprRef>>();
  // The second "a" must not add a second name: the result lists each name once, in order of first
  // appearance.
  for (const char* n : {"a", "b", "a"}) {
    const plan::Node node = arena.add({plan::an::Column{NameStr(n)}});
    exprs->push_back(*to_pipe_expr(plan::ExprIR(node, plan::ExprOutputName::column_lhs(NameStr(n))),
                                   arena, frame.schema()));
  }
  const expr::RunState state;
  const PipeContext context{state};
  // A key that cannot be evaluated on the frame adds no name.
  const DataFrame only_a = frame_new_unchecked(2, {ints("a", {1, 2})});
  EXPECT_EQ(join_key_names(*exprs, frame, context), (std::vector<NameStr>{"a", "b"}));
  EXPECT_EQ(join_key_names(*exprs, only_a, context), (std::vector<NameStr>{"a"}));
  EXPECT_TRUE(join_key_names({}, frame, context).empty());

  const DataType zoned = DataType::datetime(TimeUnit::Microseconds, NameStr("Europe/Berlin"));
  // The two templates have different lengths, 3 and 1, and one holds a value. Only their names and
  // types may carry over, with the time zone as part of the type.
  const std::vector<Column> templ = {Column(series_full_null("t", 3, zoned)), ints("a", {1})};
  // Length 0 has to keep the columns with their types, as a join without output rows still needs
  // them.
  for (size_t n : {0, 4}) {
    const std::vector<Column> nulls = full_null_columns_like(templ, n);
    ASSERT_EQ(nulls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(nulls[i].name(), templ[i].name());
      EXPECT_EQ(nulls[i].dtype(), templ[i].dtype());
      EXPECT_EQ(nulls[i].len(), n);
      EXPECT_EQ(nulls[i].materialized_series().null_count(), n);
    }
  }
  EXPECT_TRUE(full_null_columns_like({}, 5).empty());
}

}  // namespace
}  // namespace vexil::pipe
