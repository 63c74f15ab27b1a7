// The memory query over cgroup and rlimit fixtures, and the gauge's refresh rhythm and threshold.
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>
#include <string>

#include "vexil-pipe/executors/sinks/memory/gauge.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/sys.h"

namespace vexil::pipe {
namespace {

using Files = std::map<std::string, std::string>;

// Serves a case's map as the file system. A path has to match a key exactly, and one without an
// entry comes back as nullopt, so a case makes a file absent by leaving it out.
std::optional<std::string> read_fixture(const std::string& path, void* ctx) {
  const Files& files = *static_cast<const Files*>(ctx);
  auto it = files.find(path);
  if (it == files.end()) return std::nullopt;
  return it->second;
}

constexpr uint64_t kMiB = 1 << 20;

const char* kV2Mount = "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// The cpu mount comes first, so the v1 case passes only if the mount is chosen by its memory
// controller and not by its position.
const char* kV1Mount =
    "31 25 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
    "32 25 0:28 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n";

// Each case expects the smallest bound that its sources give. For a cgroup that is limit - (usage
// - inactive file): 1024 - (512 - 256) = 768 MiB in the v2 case, and 3072 - (2048 - 1024) = 2048
// MiB in the v1 case, where the limit sits on the parent group. For rlimits it is the limit less
// the mapped size: 512 - 1 = 511 MiB beats 2048 - 4 = 2044 MiB.
TEST(MemoryQueryTest, SmallestOfMachineCgroupsAndRlimits) {
  const std::string meminfo = "MemTotal: 99999999 kB\nMemAvailable: 8388608 kB\n";  // 8 GiB
  struct Case {
    const char* name;
    Files files;
    // Empty means that no such limit is set, so it adds no bound.
    std::optional<uint64_t> data_limit, as_limit;
    uint64_t want;
  };
  const std::vector<Case> cases = {
      {"machine only", {{"/proc/meminfo", meminfo}}, {}, {}, 8192 * kMiB},
      {"no meminfo: sysinfo", {}, {}, {}, 777},
      {"v2 limit less usage less inactive file",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/user/job\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/user/job/memory.max", "1073741824\n"},
        {"/sys/fs/cgroup/user/job/memory.current", "536870912\n"},
        {"/sys/fs/cgroup/user/job/memory.stat", "anon 1\ninactive_file 268435456\nactive_file 5\n"}},
       {}, {}, 768 * kMiB},
      {"v2 max means none, an ancestor's limit counts",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/user/job\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/user/job/memory.max", "max\n"},
        {"/sys/fs/cgroup/user/memory.max", "2147483648\n"},
        {"/sys/fs/cgroup/user/memory.current", "1073741824\n"},
        {"/sys/fs/cgroup/user/memory.stat", "inactive_file 0\n"}},
       {}, {}, 1024 * kMiB},
      {"v2 usage above limit leaves nothing",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "0::/\n"},
        {"/proc/self/mountinfo", kV2Mount},
        {"/sys/fs/cgroup/memory.max", "100\n"},
        {"/sys/fs/cgroup/memory.current", "500\n"}},
       {}, {}, 0},
      {"v1 memory controller, unlimited value is none",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "5:cpu:/a\n4:memory:/a/b\n0::/\n"},
        {"/proc/self/mountinfo", kV1Mount},
        {"/sys/fs/cgroup/memory/a/b/memory.limit_in_bytes", "9223372036854771712\n"},
        {"/sys/fs/cgroup/memory/a/memory.limit_in_bytes", "3221225472\n"},
        {"/sys/fs/cgroup/memory/a/memory.usage_in_bytes", "2147483648\n"},
        {"/sys/fs/cgroup/memory/a/memory.stat", "cache 9\ntotal_inactive_file 1073741824\n"}},
       {}, {}, 2048 * kMiB},
      {"v1 mount with a root inside the hierarchy",
       {{"/proc/meminfo", meminfo},
        {"/proc/self/cgroup", "4:memory:/docker/abc\n"},
        {"/proc/self/mountinfo", "40 25 0:28 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
        {"/sys/fs/cgroup/memory/memory.limit_in_bytes", "104857600\n"},
        {"/sys/fs/cgroup/memory/memory.usage_in_bytes", "0\n"}},
       {}, {}, 100 * kMiB},
      {"rlimits less what is mapped",
       {{"/proc/meminfo", meminfo}, {"/proc/self/status", "VmSize: 4096 kB\nVmData: 1024 kB\n"}},
       512 * kMiB, 2048 * kMiB, 511 * kMiB},
      {"address space the tighter",
       {{"/proc/meminfo", meminfo}, {"/proc/self/status", "VmSize: 1048576 kB\nVmData: 1024 kB\n"}},
       4096 * kMiB, 1280 * kMiB, 256 * kMiB},
  };
  for (const Case& c : cases) {
    MemorySources src;
    src.read_text = read_fixture;
    // The context travels as a plain void pointer, hence the cast; read_fixture turns it back to
    // const and only looks up.
    src.ctx = const_cast<Files*>(&c.files);
    src.data_limit = c.data_limit;
    src.address_space_limit = c.as_limit;
    // Far below the meminfo figure, so a query that took it into the minimum instead of using it
    // only when meminfo is absent would fail nearly all the cases.
    src.sysinfo_free = 777;
    EXPECT_EQ(available_memory_from(src), c.want) << c.name;
  }
  EXPECT_GT(available_memory(), 0u);
}

// The query is a plain function without a context argument, so its call count and its answer live
// in globals that the tests set before use.
uint64_t g_calls = 0;
uint64_t g_value = 0;
uint64_t counting_query() {
  ++g_calls;
  return g_value;
}

TEST(MemoryGaugeTest, RefreshRhythm) {
  {
    test::ScopedEnv env("VEXIL_FORCE_OOC", nullptr);
    g_calls = 0;
    g_value = 100 * kMiB;
    MemoryGauge gauge(8, counting_query);
    EXPECT_EQ(gauge.refresh_every(), 64u);
    EXPECT_EQ(g_calls, 1u);  // the start
    g_value = 50 * kMiB;
    // With 8 threads at 64 reads each, one measurement serves 8 * 64 = 512 reads. These 511 still
    // return the starting value although g_value has changed.
    for (int i = 1; i < 512; ++i) EXPECT_EQ(gauge.available_bytes(), 100 * kMiB);
    EXPECT_EQ(gauge.available_bytes(), 50 * kMiB);  // the 512th read
    EXPECT_EQ(g_calls, 2u);
    g_value = 10 * kMiB;
    EXPECT_EQ(gauge.available_bytes_now(), 10 * kMiB);
    EXPECT_EQ(gauge.available_bytes(), 10 * kMiB);  // measures again after a fresh reading
    // The four calls are the start, the 512th read, the forced reading and the plain read after
    // it.
    EXPECT_EQ(g_calls, 4u);
    // add_used returns the total before the addition: 0, then 5.
    EXPECT_EQ(gauge.add_used(5), 0u);
    EXPECT_EQ(gauge.add_used(7), 5u);
  }
  {
    test::ScopedEnv env("VEXIL_FORCE_OOC", "");
    g_calls = 0;
    MemoryGauge gauge(8, counting_query);
    // One read per thread makes the period 8 * 1 = 8, so the seven reads below leave the count at
    // the single call from the start.
    EXPECT_EQ(gauge.refresh_every(), 1u);
    EXPECT_EQ(spill_threshold(), 1.0);
    for (int i = 0; i < 7; ++i) (void)gauge.available_bytes();
    EXPECT_EQ(g_calls, 1u);
    (void)gauge.available_bytes();  // every thread_count-th read with one per thread
    EXPECT_EQ(g_calls, 2u);
    MemoryGauge one(1, counting_query);
    // Reset after construction, so the starting measurement is not counted. With a period of 1 *
    // 1, each of the five reads measures.
    g_calls = 0;
    for (int i = 0; i < 5; ++i) (void)one.available_bytes();
    EXPECT_EQ(g_calls, 5u);
  }
}

// Both readings are cut to whole MiB before dividing. In the third case 99.5 MiB becomes 99 and 29
// MiB + 5 bytes becomes 29, giving 29 / (99 + 1) = 0.29, which is pressure.
TEST(MemoryGaugeTest, PressureBelowThreeTenthsOnly) {
  test::ScopedEnv env("VEXIL_FORCE_OOC", nullptr);
  struct Case {
    uint64_t start, now;
    bool pressure;
  };
  // Ratios in whole MiB over start + 1: 30/100 is exactly the threshold, 29/100 below it; under 1 MiB
  // at the start the divisor is 1.
  const std::vector<Case> cases = {
      {99 * kMiB, 30 * kMiB, false}, {99 * kMiB, 29 * kMiB, true}, {99 * kMiB + kMiB / 2, 29 * kMiB + 5, true},
      {kMiB / 2, 0, true},           {kMiB / 2, kMiB, false},
  };
  for (const Case& c : cases) {
    // The start value has to be in place before the check is built, because construction takes the
    // reading that later ones are compared with.
    g_value = c.start;
    PressureCheck check(1, counting_query);
    g_value = c.now;
    (void)check.gauge().available_bytes_now();
    EXPECT_EQ(check.check_pressure(), c.pressure) << c.start << " " << c.now;
    EXPECT_EQ(check.checks(), 1);
    // Once spilling is set, the check answers false without counting, even in the cases that have
    // just reported pressure.
    check.set_spilling();
    EXPECT_FALSE(check.check_pressure());
    EXPECT_EQ(check.checks(), 1);
  }
}

// A child under a memory limit: the query answers within the limit, an allocation beyond it fails,
// and the child's peak comes back to the parent.
TEST(MemoryQueryTest, BudgetedChildSeesItsLimit) {
  if (!test::memory_budget_supported()) GTEST_SKIP() << "no memory budget under the sanitizers";
  constexpr uint64_t kBudget = 512 * kMiB;
  const char* mode = std::getenv("VEXIL_TEST_BUDGET_MODE");
  // The same test plays both roles: without the variable it is the parent, which launches this
  // test again by name with a mode set. Renaming the test means changing both name strings too.
  if (mode == nullptr) {
    const test::MemoryBudgetRun within = test::run_test_under_memory_budget(
        "MemoryQueryTest.BudgetedChildSeesItsLimit", kBudget, {{"VEXIL_TEST_BUDGET_MODE", "within"}});
    RecordProperty("memory_limit", within.mechanism);
    EXPECT_EQ(within.status, 0) << within.describe(kBudget);
    // The child fills 96 MiB, so a peak above 64 MiB shows that the figure comes from its
    // allocation, with some slack.
    EXPECT_GT(within.vm_hwm_bytes, 64 * kMiB) << within.describe(kBudget);
    EXPECT_LT(within.vm_hwm_bytes, kBudget) << within.describe(kBudget);
    const test::MemoryBudgetRun beyond = test::run_test_under_memory_budget(
        "MemoryQueryTest.BudgetedChildSeesItsLimit", kBudget, {{"VEXIL_TEST_BUDGET_MODE", "beyond"}});
    EXPECT_EQ(beyond.mechanism, within.mechanism);
    EXPECT_NE(beyond.status, 0) << beyond.describe(kBudget);
    // The parent must stop here: mode is null, and the code below builds a string_view from it.
    return;
  }
  EXPECT_LE(available_memory(), kBudget);
  // Touch every page so the peak resident set shows the allocation.
  const size_t n = std::string_view(mode) == "within" ? 96 * kMiB : 2 * kBudget;
  std::vector<char> block(n, 1);
  EXPECT_EQ(block[n / 2], 1);
  // Comes after the block is filled, so that the peak includes it.
  test::record_peak_memory();
}

}  // namespace
}  // namespace vexil::pipe
