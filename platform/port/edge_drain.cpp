#include "platform/port/edge_drain.h"

#include <pthread.h>

#include <csignal>
#include <ctime>
#include <utility>

namespace {

constexpr long long nanosecondsPerSecond = 1'000'000'000;

long long monotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * nanosecondsPerSecond + now.tv_nsec;
}

void sleepUntil(long long deadline) {
  const timespec until{static_cast<time_t>(deadline / nanosecondsPerSecond),
                       static_cast<long>(deadline % nanosecondsPerSecond)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
}

}  // namespace

EdgeDrain::EdgeDrain(EdgeRing& ring, Sink sink, long long periodNanoseconds)
    : ring_(ring), sink_(std::move(sink)), periodNanoseconds_(periodNanoseconds) {
  // The thread starts with every signal blocked, so one sent to the process goes to a thread
  // that acts on it: a signal ending the run cuts the pulse train's sleep short, not this one's.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  thread_ = std::thread([this] { drainUntilFinished(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

EdgeDrain::~EdgeDrain() {
  finish();
}

void EdgeDrain::finish() {
  finishing_.store(true, std::memory_order_release);
  if (thread_.joinable()) thread_.join();
}

void EdgeDrain::drainUntilFinished() {
  std::vector<RecordedEdge> taken;
  taken.reserve(ring_.capacity());  // so taking never allocates, whatever waits
  long long deadline = monotonicNow();
  for (;;) {
    // Read before the ring: what the writer put in before it asked to finish is then there.
    const bool last = finishing_.load(std::memory_order_acquire);
    taken.clear();
    if (ring_.takeInto(taken) > 0) sink_(taken);
    if (last) return;
    deadline += periodNanoseconds_;
    // Fallen behind (a slow sink): the next look is a period away, not a burst of them.
    if (const long long now = monotonicNow(); deadline < now) deadline = now + periodNanoseconds_;
    sleepUntil(deadline);
  }
}
