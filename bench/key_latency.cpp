/*
 * Types keys into a real strobe run and works out how long each takes to reach the LED. A front
 * end wrapped round the display schedules each key at a random moment, queues it at the next poll
 * and notes when the redrawn screen was presented. An observer notes the end of each redraw and
 * the port records its edges. After the run these lists are matched by time to complete each key's
 * journey.
 */
#include "bench/key_latency.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "app/program_flow.h"
#include "app/pulse_timing.h"
#include "app/strobe_run.h"
#include "measurement/edge_analysis.h"
#include "platform/platform.h"
#include "screen/big_text.h"

namespace {

// Keys are typed only once the new rate has run this many periods, so each key finds the
// LED flashing steadily, as a person's next key press would.
constexpr int settlingPolls = 3;

// The redraw observer takes no arguments, so it reaches the port and the list through these two.
// They must be set before the observer is installed.
const EmulatedPort* observedPort = nullptr;
std::vector<long long>* observedRedraws = nullptr;  // when each redraw was done

void noteRedraw() {
  observedRedraws->push_back(observedPort->nowNanoseconds());
}

// One pass lasts calibrationSeconds / calibrationLoops. With 300000 loops in 0.6 s that is 2 us,
// so counts adding up to 9998, plus 2, make 20 ms.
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
    // Compared before shownGeneration_ is brought up to date below, or no change would ever be
    // seen.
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
    // Judged by the time after the display's poll, so a key that fell due during it is queued now
    // and not a period later.
    if (typedAt_ >= 0 && end >= typedAt_) {
      // The count is read before this key is added: the first key finds 0 and is PgUp, the second
      // finds 1 and is PgDn.
      keys.push(journeys_.size() % 2 == 0 ? keyPgUp : keyPgDn);
      journeys_.push_back({typedAt_, end, 0, 0, 0, 0, false});
      typedAt_ = -1;
      awaitingPresent_ = true;
      emptyPolls_ = 0;
    }
  }

  void afterEmptyPoll(KeyQueue& keys) override {
    display_.afterEmptyPoll(keys);
    // The counter moves only while no key is pending. With settlingPolls at 3, two empty polls
    // return here and the third goes on. The last key gets the same wait before Esc.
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
  // All ones, so the first poll counts as a change; no key is awaited then, so nothing is noted.
  std::uint64_t shownGeneration_ = ~std::uint64_t{0};
  long long typedAt_ = -1;
  int emptyPolls_ = 0;
  bool awaitingPresent_ = false;
  bool escTyped_ = false;
};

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

  std::vector<long long> redraws;
  // Room for four redraws a key and 16 more, so that noting one need not allocate during the run.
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
    for (long long redrawn : redraws) {
      // Redraws are in time order, so the first one not before the key was queued is taken as its
      // own.
      if (redrawn < journey.queued) continue;
      journey.redrawn = redrawn;
      // Stays -1 when no edge followed, which also makes edgeAfterRedraw false.
      journey.firstEdge = firstRisingEdgeAfter(edges, journey.queued).value_or(-1);
      journey.edgeAfterRedraw = journey.firstEdge > journey.redrawn;
      break;
    }
  }
  return typing.journeys();
}
