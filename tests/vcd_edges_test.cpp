/*
 * Checks that readVcdEdges turns the text of a value change dump into port edges with times in
 * nanoseconds. Each test passes a dump through the read helper and looks at the edges, or at the
 * refusal. The dumps cover the headless trace layout, a scaled timescale with a second signal, and
 * unusable input.
 */
#include "bench/vcd_edges.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The layout lumitakt-headless --trace writes.
constexpr const char* headlessTrace =
    "$version lumitakt-headless $end\n"
    "$comment D0 of the emulated parallel port $end\n"
    "$timescale 1 ns $end\n"
    "$scope module lumitakt $end\n"
    "$var wire 1 ! D0 $end\n"
    "$upscope $end\n"
    "$enddefinitions $end\n"
    "#0\n$dumpvars\n0!\n$end\n"
    "#1500\n1!\n#3500\n0!\n#21500\n1!\n#23500\n0!\n#41500\n";

bool read(const std::string& text, std::vector<EmulatedPort::Edge>& edges, std::string& error) {
  std::istringstream input(text);
  return readVcdEdges(input, edges, error);
}

TEST(ReadVcdEdges, ReadsTheInitialValueAndEveryChangeInOrder) {
  std::vector<EmulatedPort::Edge> edges;
  std::string error;
  ASSERT_TRUE(read(headlessTrace, edges, error)) << error;
  // The initial 0 counts as the first edge; the closing #41500 has no value after it and adds
  // none.
  ASSERT_EQ(edges.size(), 5u);
  const long long times[] = {0, 1500, 3500, 21500, 23500};
  for (std::size_t i = 0; i < edges.size(); ++i) {
    EXPECT_EQ(edges[i].nanoseconds, times[i]);
    EXPECT_EQ(edges[i].value, i % 2);
  }
}

TEST(ReadVcdEdges, ScalesByTheTimescaleAndSkipsRepeatedValues) {
  std::vector<EmulatedPort::Edge> edges;
  std::string error;
  ASSERT_TRUE(
      read("$timescale 10us $end $var wire 1 & led $end $var wire 1 % other $end "
           "$enddefinitions $end #0 1& 0% #3 1& 1% #7 0&",
           edges, error))
      << error;
  ASSERT_EQ(edges.size(), 2u);  // the repeated 1 at #3 and the other signal are no changes
  EXPECT_EQ(edges[0].value, 1);
  // Time 7 at 10 us a unit is 70 us, or 70000 ns.
  EXPECT_EQ(edges[1].nanoseconds, 70000);
  EXPECT_EQ(edges[1].value, 0);
}

TEST(ReadVcdEdges, RefusesDumpsWithoutSignalOrValues) {
  std::vector<EmulatedPort::Edge> edges;
  std::string error;
  // In turn: no signal declared, a signal without any value, and a time unit that does not exist.
  EXPECT_FALSE(read("$timescale 1 ns $end $enddefinitions $end #0", edges, error));
  EXPECT_FALSE(read("$timescale 1 ns $end $var wire 1 ! D0 $end #5", edges, error));
  EXPECT_FALSE(read("$timescale 1 parsec $end $var wire 1 ! D0 $end #0 1!", edges, error));
}

}  // namespace
