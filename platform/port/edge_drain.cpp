#include "platform/port/edge_drain.h"

#include <pthread.h>

#include <csignal>
#include <utility>

EdgeDrain::EdgeDrain(EdgeRing& ring, Sink sink, long long periodNanoseconds)
    : ring_(ring), sink_(std::move(sink)), period_(periodNanoseconds) {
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
  {
    const std::lock_guard lock(mutex_);
    finishing_ = true;
  }
  finishAsked_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void EdgeDrain::drainUntilFinished() {
  std::vector<RecordedEdge> taken;
  taken.reserve(ring_.capacity());  // so taking never allocates, whatever waits
  auto deadline = std::chrono::steady_clock::now();
  for (bool last = false; !last;) {
    deadline += period_;
    // Fallen behind (a slow sink): the next look is a period away, not a burst of them.
    if (const auto now = std::chrono::steady_clock::now(); deadline < now) deadline = now + period_;
    {
      // An absolute deadline on CLOCK_MONOTONIC, which only the finish cuts short. Taken under
      // the lock, the finish is seen after the writer's last edge, so the look below gets it.
      std::unique_lock lock(mutex_);
      finishAsked_.wait_until(lock, deadline, [this] { return finishing_; });
      last = finishing_;
    }
    taken.clear();
    if (ring_.takeInto(taken) > 0) sink_(taken);
  }
}
