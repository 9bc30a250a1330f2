/*
 * Sleeps about a millisecond when a poll found no key and portWriteCount has not moved since the
 * previous call.
 */
#include "platform/idle_pause.h"

#include <ctime>

std::uint64_t portWriteCount = 0;

namespace {

std::uint64_t writesAtPreviousPoll = 0;
std::uint64_t pausesTaken = 0;

}  // namespace

void pauseIfIdle(bool foundKey) {
  const bool wroteSincePreviousPoll = portWriteCount != writesAtPreviousPoll;
  // Stored before the early return, so a poll that finds a key also moves the baseline.
  writesAtPreviousPoll = portWriteCount;
  if (foundKey || wroteSincePreviousPoll) return;
  ++pausesTaken;
  const timespec oneMillisecond{0, 1'000'000};
  nanosleep(&oneMillisecond, nullptr);
}

std::uint64_t idlePauseCount() {
  return pausesTaken;
}
