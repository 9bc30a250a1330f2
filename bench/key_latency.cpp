#include "bench/key_latency.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "app/program_flow.h"
#include "app/pulse_timing.h"
#include "app/strobe_run.h"
#include "bench/edge_analysis.h"
#include "platform/platform.h"
#include "screen/big_text.h"

namespace {

// Keys are typed only once the new rate has run this many periods, so each key finds the
// LED flashing steadily, as a person's next key press would.
constexpr int settlingPolls = 3;

struct Redraw {
  long long time;
  float onLoops;  // the on phase the redrawn screen's rate flashes with
};

const EmulatedPort* observedPort = nullptr;
std::vector<Redraw>* observedRedraws = nullptr;

void noteRedraw() {
  observedRedraws->push_back({observedPort->nowNanoseconds(), onLoops});
}

double modelPeriodNanoseconds() {
  return (std::floor(double{onLoops}) + offLoops + 2) * calibrationSeconds / calibrationLoops * 1e9;
}

// Presses a key at a random moment of a period; like a real front end, it moves the key into
// the queue at the next poll. The display it wraps shows the screen as the program runs.
class KeyTypingFrontEnd final : public FrontEnd {
 public:
  KeyTypingFrontEnd(FrontEnd& display, const EmulatedPort& port, int keys, unsigned seed)
      : display_(display), port_(port), keysWanted_(keys), random_(seed) {}

  void enterGraphicsMode(const Screen& screen) override { display_.enterGraphicsMode(screen); }
  void leaveGraphicsMode() override { display_.leaveGraphicsMode(); }
  void beforeClockRead(const Screen& screen) override { display_.beforeClockRead(screen); }
  void programEnding(int status) override { display_.programEnding(status); }

  void beforePoll(const Screen& screen, KeyQueue& keys) override {
    const bool changed = screen.generation() != shownGeneration_;
    const long long begin = port_.nowNanoseconds();
    display_.beforePoll(screen, keys);
    const long long end = port_.nowNanoseconds();
    shownGeneration_ = screen.generation();
    if (changed && awaitingPresent_) {
      journeys_.back().presented = end;
      journeys_.back().presentNanoseconds = end - begin;
      awaitingPresent_ = false;
    }
    if (typedAt_ >= 0 && end >= typedAt_) {
      keys.push(journeys_.size() % 2 == 0 ? keyPgUp : keyPgDn);
      journeys_.push_back({typedAt_, end, 0, 0, 0, 0, false});
      typedAt_ = -1;
      awaitingPresent_ = true;
      emptyPolls_ = 0;
    }
  }

  void afterEmptyPoll(KeyQueue& keys) override {
    display_.afterEmptyPoll(keys);
    if (typedAt_ >= 0 || escTyped_ || ++emptyPolls_ < settlingPolls) return;
    if (static_cast<int>(journeys_.size()) == keysWanted_) {
      keys.push(keyEsc);
      escTyped_ = true;
      return;
    }
    std::uniform_real_distribution<double> phase(0.0, 1.0);
    typedAt_ =
        port_.nowNanoseconds() + static_cast<long long>(phase(random_) * modelPeriodNanoseconds());
  }

  std::vector<KeyJourney>& journeys() { return journeys_; }

 private:
  FrontEnd& display_;
  const EmulatedPort& port_;
  int keysWanted_;
  std::mt19937 random_;
  std::vector<KeyJourney> journeys_;
  std::uint64_t shownGeneration_ = ~std::uint64_t{0};
  long long typedAt_ = -1;
  int emptyPolls_ = 0;
  bool awaitingPresent_ = false;
  bool escTyped_ = false;
};

long long lastRisingEdgeBefore(const std::vector<EmulatedPort::Edge>& edges, long long time) {
  long long last = -1;
  for (std::size_t i = 1; i < edges.size() && edges[i].nanoseconds < time; ++i)
    if (edges[i].value != 0 && edges[i - 1].value == 0) last = edges[i].nanoseconds;
  return last;
}

// How long the on phase begun at `rise` lasted, or -1.
double onPhaseAt(const std::vector<EmulatedPort::Edge>& edges, long long rise) {
  if (rise < 0) return -1;
  for (const EmulatedPort::Edge& edge : edges)
    if (edge.nanoseconds > rise && edge.value == 0)
      return static_cast<double>(edge.nanoseconds - rise);
  return -1;
}

// Whether the on phase after the key changed by the ratio the new on count gives, rather
// than staying as it was. Ratios of neighbouring phases, so that a drift of the pass time
// since the calibration cancels.
bool onPhaseChanged(double before, double after, float onLoopsBefore, float onLoopsAfter) {
  if (before <= 0 || after <= 0) return false;
  const double expected =
      (std::floor(double{onLoopsAfter}) + 1) / (std::floor(double{onLoopsBefore}) + 1);
  return std::abs(after / before - expected) < std::abs(expected - 1) / 2;
}

}  // namespace

std::vector<KeyJourney> measureKeyJourneys(BenchMachine& machine, FrontEnd& display, int keys,
                                           unsigned seed) {
  KeyTypingFrontEnd typing(display, machine.port, keys, seed);
  machine.install(typing);
  buildBigTables();
  clearScreen();
  enterGraphicsMode();
  showTitleAndCalibrate();
  lastKey = "";

  std::vector<Redraw> redraws;
  redraws.reserve(4 * keys + 16);
  observedPort = &machine.port;
  observedRedraws = &redraws;
  strobeRedrawObserver = noteRedraw;
  machine.port.startRecording(1 << 16);
  runStrobe();
  strobeRedrawObserver = nullptr;
  leaveGraphicsMode();

  const std::vector<EmulatedPort::Edge>& edges = machine.port.edges();
  for (KeyJourney& journey : typing.journeys()) {
    for (std::size_t i = 1; i < redraws.size(); ++i) {
      if (redraws[i].time < journey.queued) continue;
      journey.redrawn = redraws[i].time;
      journey.firstEdge = firstRisingEdgeAfter(edges, journey.queued).value_or(-1);
      journey.newRateSeen =
          journey.firstEdge >= 0 &&
          onPhaseChanged(onPhaseAt(edges, lastRisingEdgeBefore(edges, journey.queued)),
                         onPhaseAt(edges, journey.firstEdge), redraws[i - 1].onLoops,
                         redraws[i].onLoops);
      break;
    }
  }
  return typing.journeys();
}
