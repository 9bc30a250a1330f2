#include "tools/headless/trace_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/headless/output_file.h"
#include "tools/headless/vcd_trace.h"

namespace {

namespace fs = std::filesystem;

// Rises and falls of a period of 1 us from `from`, starting with a rise.
std::vector<EmulatedPort::Edge> periods(long long from, int count) {
  std::vector<EmulatedPort::Edge> edges;
  for (int i = 0; i < count; ++i) {
    edges.push_back({from + i * 1'000, 1});
    edges.push_back({from + i * 1'000 + 500, 0});
  }
  return edges;
}

int risesIn(const fs::path& file) {
  std::ifstream in(file);
  int rises = 0;
  for (std::string line; std::getline(in, line);) rises += line == "1!";
  return rises;
}

// The last edges of a run are handed over a moment before the writer is told to finish, while
// its thread may be waking for the ones before: every one of them is in the trace, however
// the two meet. A race shows in some tries, not in each, hence so many.
TEST(TraceWriter, EdgesHandedOverJustBeforeTheFinishAllArrive) {
  std::string pattern = (fs::temp_directory_path() / "lumitakt-trace-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path directory = pattern;
  int incomplete = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path path = directory / "d0.vcd";
    {
      OutputFile file(path.string());
      ASSERT_TRUE(file.open());
      VcdTrace trace(file);
      TraceWriter writer(trace);
      std::vector<EmulatedPort::Edge> first = periods(0, 3);
      first.insert(first.begin(), {0, 0});  // the value as recording began
      writer.handOver(first);
      writer.handOver(periods(3'000, 2));
      writer.finish();
      trace.finish(10'000);
      ASSERT_TRUE(file.close());
      ASSERT_TRUE(file.commit());
    }
    incomplete += risesIn(path) != 5;
  }
  EXPECT_EQ(incomplete, 0) << "of 1000 traces";
  fs::remove_all(directory);
}

}  // namespace
