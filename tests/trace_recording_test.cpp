#include "tools/headless/trace_recording.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/headless/output_file.h"

namespace {

namespace fs = std::filesystem;

// The values of D0 in a trace, in order, the starting one first.
std::string levelsIn(const fs::path& file) {
  std::ifstream in(file);
  std::string levels;
  for (std::string line; std::getline(in, line);)
    if (line == "0!" || line == "1!") levels += line[0];
  return levels;
}

class TraceRecordingFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lumitakt-trace-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory = pattern;
  }
  void TearDown() override { fs::remove_all(directory); }

  // Records `flashes` flashes of the port into a trace, the last just before the finish, and
  // returns D0's values in the file and how many edges were lost.
  std::pair<std::string, long long> record(int flashes, std::size_t bufferEdges,
                                           long long drainPeriodNanoseconds) {
    const fs::path path = directory / "d0.vcd";
    OutputFile file(path.string());
    EXPECT_TRUE(file.open());
    EmulatedPort port(0);
    long long lost = 0;
    {
      TraceRecording trace(file, port, bufferEdges, drainPeriodNanoseconds);
      for (int i = 0; i < flashes; ++i) {
        port.write(1);
        port.write(0);
      }
      lost = trace.finish();
    }
    EXPECT_TRUE(file.close());
    EXPECT_TRUE(file.commit());
    return {levelsIn(path), lost};
  }

  fs::path directory;
};

std::string flashesFromDark(int count) {
  std::string levels = "0";
  for (int i = 0; i < count; ++i) levels += "10";
  return levels;
}

// The last edges come a moment before the finish, while the drain may be waking for the ones
// before: every one of them is in the file, however the two meet. A race shows in some tries,
// not in each, hence so many.
TEST_F(TraceRecordingFile, EdgesRecordedJustBeforeTheFinishAllArrive) {
  int incomplete = 0;
  for (int attempt = 0; attempt < 300; ++attempt) {
    const auto [levels, lost] = record(5, 64, 1'000'000 + attempt * 1'000);
    incomplete += levels != flashesFromDark(5) || lost != 0;
  }
  EXPECT_EQ(incomplete, 0) << "of 300 traces";
}

// Far more edges than the ring holds, over many of the drain's periods: all of them, in order.
TEST_F(TraceRecordingFile, ARunOfManyRingsfulHasEveryEdgeInOrder) {
  EmulatedPort pace(20'000);  // 20 us a write, so the run spans some hundred drains
  const fs::path path = directory / "d0.vcd";
  OutputFile file(path.string());
  ASSERT_TRUE(file.open());
  long long lost = 0;
  {
    TraceRecording trace(file, pace, 1 << 10, 200'000);
    for (int i = 0; i < 5'000; ++i) {
      pace.write(1);
      pace.write(0);
    }
    lost = trace.finish();
  }
  ASSERT_TRUE(file.close());
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(levelsIn(path), flashesFromDark(5'000));
}

// A ring the drain never gets to in time: what found no room is counted, none of it written
// as if it had been there.
TEST_F(TraceRecordingFile, AFullRingCountsTheEdgesItLost) {
  const auto [levels, lost] = record(10, 4, 10'000'000'000);  // a drain 10 s off
  EXPECT_EQ(lost, 20 + 1 - 4);
  EXPECT_EQ(levels, "0101");
}

}  // namespace
