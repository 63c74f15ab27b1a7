/// Tests of the file sinks' answer to a stop: a stop asked before the end leaves the old file, and
/// a sink that replaced the file succeeded.
#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "vexil-pipe/executors/sinks/output/csv.h"
#include "vexil-pipe/executors/sinks/output/parquet.h"
#include "vexil-pipe/tests/pipe_test_util.h"
#include "vexil-testing/testing.h"
#include "vexil-utils/interrupt.h"

namespace vexil::pipe {
namespace {

SchemaRef x_schema() {
  auto s = std::make_shared<Schema>();
  s->insert(NameStr("x"), DataType::int64());
  return s;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in the test directory that start with the destination's temporary-file stem.
std::vector<std::string> temporary_siblings(const std::string& path) {
  std::vector<std::string> out;
  DIR* d = ::opendir(testing::TempDir().c_str());
  const std::string stem = "." + path.substr(path.rfind('/') + 1);
  while (dirent* e = ::readdir(d)) {
    if (std::string(e->d_name).rfind(stem, 0) == 0) out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

// A stop asked once every chunk is pushed, before `finish`, fails the sink with the interrupted
// error and leaves the old file; a sink that finished first replaced it, and a later stop leaves
// the new file. Nothing is left beside the destination either way.
TEST(FileSinkStopTest, StopBeforeTheEndKeepsTheOldFile) {
  struct Case {
    const char* name;
    const char* ext;
    Result<PipeSinkPtr> (*open)(const std::string& path);
    const char* written_prefix;
  };
  const Case cases[] = {
      {"csv", ".csv",
       [](const std::string& path) {
         return open_csv_sink(path, io::CsvWriterOptions{}, x_schema());
       },
       "x\n0\n1\n"},
      {"parquet", ".parquet",
       [](const std::string& path) {
         return open_parquet_sink(path, io::ParquetWriteOptions{}, x_schema());
       },
       "PAR1"},
  };
  for (const Case& c : cases) {
    for (const bool stop : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (stop ? ", stopped" : ", not stopped"));
      const std::string path =
          testing::TempDir() + "vexil_sink_stop_" + std::to_string(::getpid()) + c.ext;
      std::ofstream(path, std::ios::binary) << "old";
      {
        InterruptScope call;
        expr::RunState state;
        const PipeContext context{state};
        ASSERT_OK_AND_ASSIGN(PipeSinkPtr sink, c.open(path));
        for (uint32_t k = 0; k < 3; ++k) {
          ASSERT_OK(sink->push_chunk(context, ChunkBatch{test::int_frame(100, 100 * k), k}));
        }
        if (stop) request_interrupt();
        Result<SinkOutput> out = sink->finish(context);
        if (stop) {
          ASSERT_FALSE(out.has_value());
          EXPECT_TRUE(is_interrupted_error(out.error())) << out.error().display();
        } else {
          EXPECT_OK(out);
          request_interrupt();
        }
      }
      const std::string text = read_text(path);
      if (stop) {
        EXPECT_EQ(text, "old");
      } else {
        EXPECT_EQ(text.rfind(c.written_prefix, 0), 0u) << text.substr(0, 16);
      }
      EXPECT_EQ(temporary_siblings(path), std::vector<std::string>{});
      std::remove(path.c_str());
    }
  }
}

}  // namespace
}  // namespace vexil::pipe
