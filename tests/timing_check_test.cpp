#include "app/timing_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/fake_root.h"
#include "tests/fixture_edge_clock.h"

namespace fs = std::filesystem;

namespace {

const std::string ordinaryLine =
    "lumitakt: timing: ordinary class (real-time priority refused: Operation not permitted); "
    "edges wait when the CPU is busy; for real time: echo \"$USER - rtprio 20\" | sudo tee "
    "/etc/security/limits.d/lumitakt.conf, then log in again";

// A rate whose edges fell within `p999` of their time, `worst` the farthest.
RateCheck rateOf(double frequency, double p999, double worst, double cpuWait = 0) {
  RateCheck rate;
  rate.timing.frequency = frequency;
  rate.timing.p999OffsetNs = p999;
  rate.timing.p999LateNs = p999;
  rate.timing.worstOffsetNs = worst;
  rate.timing.worstLateNs = worst;
  rate.timing.periods = 1000;
  rate.timing.flashedFrequency = frequency;
  rate.cpuWaitShare = cpuWait;
  return rate;
}

TimingCheckFigures figuresOf(bool realTime, std::vector<RateCheck> rates) {
  TimingCheckFigures figures;
  figures.seconds = 30;
  figures.portName = "the emulated port";
  figures.realTime = realTime;
  figures.timingLine =
      realTime ? "lumitakt: timing: real-time (SCHED_FIFO priority 10)" : ordinaryLine;
  figures.governor = "performance";
  figures.rates = std::move(rates);
  return figures;
}

// Each cause, where it is what the figures point to, is the one thing named; they are weighed
// in this order: a busy CPU, the class, a virtual machine, the governor, the last microseconds.
TEST(TimingCheckVerdict, EachCauseIsNamedWhereTheFiguresPointToIt) {
  struct Case {
    const char* what;
    TimingCheckFigures figures;
    Remedy remedy;
    const char* named;  // in the line that says what would help most
  };
  std::vector<Case> cases;
  {
    auto figures = figuresOf(false, {rateOf(50, 20'000, 30'000, 0.2), rateOf(500, 3e6, 9e6, 0.4)});
    figures.topProcess = {4242, "sh", 0.98, true};
    cases.push_back({"two busy loops", figures, Remedy::busyCpu, "sh (pid 4242) took 98 %"});
  }
  {
    // Busy elsewhere, and still the pulses waited: the CPU is named, not that process.
    auto figures = figuresOf(false, {rateOf(500, 3e6, 9e6, 0.05)});
    figures.topProcess = {77, "make", 1.0, false};
    cases.push_back({"busy on other CPUs", figures, Remedy::busyCpu, "waited for one 5.00 %"});
  }
  cases.push_back({"ordinary class, idle", figuresOf(false, {rateOf(500, 120'000, 300'000)}),
                   Remedy::realTime, "real-time priority: echo \"$USER - rtprio 20\""});
  {
    auto figures = figuresOf(true, {rateOf(500, 30'000, 60'000)});
    figures.virtualMachine = "the CPU's hypervisor flag";
    cases.push_back({"a guest", figures, Remedy::virtualMachine,
                     "virtual machine (the CPU's hypervisor flag)"});
    // Nearly every edge on time, and the host's stall in the farthest: still the guest.
    figures.rates = {rateOf(500, 6'000, 107'000)};
    figures.realTime = false;
    figures.timingLine = ordinaryLine;
    cases.push_back(
        {"a guest, ordinary class", figures, Remedy::virtualMachine, "virtual machine"});
  }
  {
    auto figures = figuresOf(true, {rateOf(500, 30'000, 60'000)});
    figures.governor = "powersave";
    cases.push_back({"powersave", figures, Remedy::governor, "(it is powersave)"});
  }
  {
    auto figures = figuresOf(true, {rateOf(500, 4'000, 8'000)});
    figures.lastCpu = 3;
    cases.push_back({"a quiet machine", figures, Remedy::isolateCpus,
                     "isolcpus=3 nohz_full=3 on the kernel's command line, and lumitakt run "
                     "there (taskset -c 3 lumitakt)"});
  }
  {
    auto figures = figuresOf(true, {rateOf(500, 1'000, 2'000)});
    figures.cpusIsolated = true;
    cases.push_back({"set apart", figures, Remedy::none, "nothing this check can name"});
  }
  {
    // In real time busy loops wait for the pulses, not the pulses for them.
    auto figures = figuresOf(true, {rateOf(500, 1'000, 2'000, 0)});
    figures.topProcess = {4242, "sh", 0.98, true};
    figures.cpusIsolated = true;
    cases.push_back({"busy loops below real time", figures, Remedy::none, "nothing"});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(remedyFor(c.figures), c.remedy) << c.what;
    const std::string line = remedyLine(c.figures);
    EXPECT_TRUE(line.starts_with("Would help most: ")) << line;
    EXPECT_NE(line.find(c.named), std::string::npos) << c.what << ": " << line;
    EXPECT_NE(reportText(c.figures).find(line), std::string::npos) << c.what;
  }
}

TEST(TimingCheckVerdict, EachRateSaysHowCloseItsFlashesCameAndWhatThatIsGoodFor) {
  EXPECT_EQ(verdictLine(rateOf(500, 11'000, 12'000)),
            "500,0 Hz: each flash within 12.0 us of its time; good for reading the rate to the "
            "display's 0,1 Hz and for holding a mark that turns once a flash still to 2.0 degrees");
  // One far edge among thousands: where nearly all fell, and the farthest beside it.
  EXPECT_EQ(verdictLine(rateOf(50, 800, 2'000'000)),
            "50,0 Hz: 99.9 % of flashes within 0.8 us of their time, the farthest 2.0 ms; good "
            "for reading the rate to the display's 0,1 Hz and for holding a mark that turns once a "
            "flash still to 0.01 degrees");
  RateCheck off = rateOf(500, 3'000'000, 6'000'000);
  off.timing.rateErrorDisplaySteps = -11;
  EXPECT_EQ(verdictLine(off),
            "500,0 Hz: each flash within 6.0 ms of its time; good for reading the rate to "
            "11.0 display steps, but a mark that turns once a flash jumps by up to 540 degrees");
}

// What the fixture clock's run gives, as the text and as JSON: every figure the JSON holds
// stands in the text, as the same digits.
TEST(TimingCheckReport, TheJsonHoldsTheSameFiguresAsTheText) {
  FixtureEdgeClock clock;
  clock.lateWakes = {0, 0, 400'000, 0, 0, 30'000};
  RecordingPort port;
  TimingCheckEnvironment environment;
  environment.port = &port;
  environment.portName = "the emulated port";
  environment.edgeClock = &clock;
  environment.timingLine = ordinaryLine;
  environment.measureFloor = [](double seconds) {
    CoreStalls floor;
    floor.seconds = seconds;
    floor.stallsPerSecond = 12.5;
    floor.stallNs.median = 6'100;
    floor.stallNs.p99 = 21'400;
    floor.stallNs.max = 80'200;
    return floor;
  };
  const TimingCheckFigures figures = runTimingCheck(2, environment);
  const std::string text = reportText(figures);
  const std::string json = reportJson(figures);

  // Each "key": number of the JSON, in order.
  std::map<std::string, std::vector<std::string>> values;
  for (std::size_t at = json.find('"'); at != std::string::npos; at = json.find('"', at + 1)) {
    const std::size_t close = json.find('"', at + 1);
    if (close == std::string::npos || json.compare(close, 3, "\": ") != 0) continue;
    const std::size_t start = close + 3;
    const std::size_t end = json.find_first_not_of("-0123456789.", start);
    if (end > start)
      values[json.substr(at + 1, close - at - 1)].push_back(json.substr(start, end - start));
    at = close;
  }
  const std::map<std::string, std::string> textBefore = {
      {"late_median_us", "median "},
      {"late_p99_us", "p99 "},
      {"late_p999_us", "p99.9 "},
      {"late_worst_us", "worst "},
      {"within_1_percent", "1 %: "},
      {"within_0_1_percent", "0.1 %: "},
      {"shortest_flash_percent", "shortest flash: "},
      {"flashed_hz", "rate flashed "},
      {"stalls_per_second", "lost the CPU "},
      {"stall_p99_us", ", p99 "},
      {"stall_max_us", "at most "},
      {"periods", "at 10 %: "}};
  for (const auto& [key, before] : textBefore) {
    ASSERT_FALSE(values[key].empty()) << key;
    for (const std::string& value : values[key])
      EXPECT_NE(text.find(before + value), std::string::npos) << key << " " << value << "\n"
                                                              << text;
  }
  ASSERT_EQ(values["rate_error_ppm"].size(), 2u);
  for (const std::string& ppm : values["rate_error_ppm"]) {
    const std::string shown = ppm.starts_with("-") || ppm == "0.0" ? ppm : "+" + ppm;
    EXPECT_NE(text.find(shown + " ppm"), std::string::npos) << ppm << "\n" << text;
  }
  for (const RateCheck& rate : figures.rates) {
    EXPECT_NE(json.find(verdictLine(rate)), std::string::npos);
    EXPECT_NE(text.find(verdictLine(rate)), std::string::npos);
  }
}

// The run itself, on the fixture clock: the engine's real pulse train at each rate for its
// share of the time (and not a period more than it needs to end), every edge in the record
// and on its time, the one late wake-up found where it came.
TEST(TimingCheckRun, TheEngineRunsEachRateForItsShareOfTheTime) {
  FixtureEdgeClock clock;
  clock.wakeLate = 3'000;
  // The 50 Hz train's fifth sleep wakes 1 ms late: past any margin, so its edge is too.
  clock.lateWakes = {3'000, 3'000, 3'000, 3'000, 1'000'000};
  RecordingPort port;
  TimingCheckEnvironment environment;
  environment.port = &port;
  environment.portName = "the emulated port";
  environment.edgeClock = &clock;
  environment.timingLine = ordinaryLine;
  double floorSeconds = 0;
  environment.measureFloor = [&](double seconds) {
    floorSeconds = seconds;
    return CoreStalls{};
  };
  const long long begun = clock.time;
  const TimingCheckFigures figures = runTimingCheck(10, environment);
  EXPECT_DOUBLE_EQ(floorSeconds, 1.0);
  ASSERT_EQ(figures.rates.size(), 2u);
  // 4.5 s each: 225 periods at 50 Hz, and at 500 Hz 2250 less the 50 Hz train's last dark
  // phase (18 ms), which its first edge waits out; give or take the period the end is seen in.
  EXPECT_NEAR(static_cast<double>(figures.rates[0].timing.periods), 225, 1);
  EXPECT_NEAR(static_cast<double>(figures.rates[1].timing.periods), 2241, 1);
  EXPECT_LE(clock.time - begun, 9'000'000'000LL + 2 * 20'000'000LL);
  EXPECT_EQ(figures.lostEdges, 0);
  EXPECT_FALSE(figures.realTime);
  EXPECT_EQ(figures.rates[0].timing.restarts, 0u);
  for (const RateCheck& rate : figures.rates) {
    EXPECT_NEAR(rate.timing.rateErrorPpm, 0, 1);
    EXPECT_DOUBLE_EQ(rate.cpuWaitShare, 0);
  }
  EXPECT_GT(figures.rates[0].timing.worstLateNs, 500'000);
  EXPECT_LT(figures.rates[1].timing.worstLateNs, 1'000);
  EXPECT_EQ(port.writes().back(), 0);
}

// The machine under the fake root has no port to open: nothing may be opened.
class NoPortAccess final : public PortAccess {
 public:
  std::unique_ptr<Port> openPpdev(const std::string& device, PpdevFailure&) override {
    ADD_FAILURE() << "opened " << device;
    return nullptr;
  }
  std::unique_ptr<Port> openDirectIo(int&) override {
    ADD_FAILURE() << "opened direct I/O";
    return nullptr;
  }
  std::unique_ptr<Port> openGpio(const GpioLineName& line, GpioFailure&) override {
    ADD_FAILURE() << "opened " << line.chip;
    return nullptr;
  }
};

class TimingCheckCommandTest : public testing::Test {
 protected:
  TimingCheckCommandTest() {
    command_.root = root_.path();
    command_.access = &access_;
    command_.offerRealTime = [] { return ordinaryLine; };
    command_.measureFloor = [](double) { return CoreStalls{}; };
    command_.edgeClock = &clock_;
  }
  int run(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = runTimingCheckCommand(static_cast<int>(argv.size()), argv.data(), command_);
    out_ = testing::internal::GetCapturedStdout();
    err_ = testing::internal::GetCapturedStderr();
    return status;
  }

  FakeRoot root_;
  NoPortAccess access_;
  FixtureEdgeClock clock_;
  TimingCheckCommand command_;
  std::string out_, err_;
};

TEST_F(TimingCheckCommandTest, ExitStatuses) {
  EXPECT_EQ(run({"0.5"}), 0) << err_;
  EXPECT_NE(out_.find("Timing check: 0.5 s on the emulated port"), std::string::npos) << out_;
  EXPECT_NE(out_.find("Would help most: "), std::string::npos);
  EXPECT_NE(err_.find(ordinaryLine), std::string::npos);
  EXPECT_EQ(err_.find('\r'), std::string::npos) << "a progress line on a file";

  EXPECT_EQ(run({"0.5", "--json"}), 0);
  EXPECT_TRUE(out_.starts_with("{\n")) << out_;

  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"0"}, {"-3"}, {"abc"}, {"4000"}, {"5", "6"}, {"--plot"}, {"--verbose"}}) {
    EXPECT_EQ(run(bad), 2) << bad.front();
    EXPECT_NE(err_.find("usage: lumitakt"), std::string::npos) << err_;
    EXPECT_TRUE(out_.empty());
  }

  // A port that LUMITAKT_PORT names and that is not there: the engine cannot run.
  command_.lumitaktPort = "/dev/parport3";
  EXPECT_EQ(run({"1"}), 1);
  EXPECT_NE(err_.find("LUMITAKT_PORT names"), std::string::npos) << err_;
  EXPECT_TRUE(out_.empty());
  command_.lumitaktPort = "emulated";
  EXPECT_EQ(run({"0.5", "--plot", (root_.path() / "no-such-folder" / "plot.png").string()}), 1);
  EXPECT_NE(err_.find("cannot write the plot"), std::string::npos) << err_;
}

TEST_F(TimingCheckCommandTest, ThePlotIsAPng) {
  const fs::path plot = root_.path() / "plot.png";
  EXPECT_EQ(run({"0.5", "--plot", plot.string()}), 0) << err_;
  std::ifstream in(plot, std::ios::binary);
  std::string head(8, '\0');
  in.read(head.data(), 8);
  EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
}

}  // namespace
