#include "platform/real_time.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/port/root_command.h"

namespace {

enum class Grant { none, direct, session };

Grant grant = Grant::none;
bool (*sessionRequest)() = nullptr;
TimingClass current = TimingClass::ordinary;

// RealtimeKit refuses a process that could hold the CPU unbounded, and a runaway must end.
void boundRealTimeCpu() {
  rlimit limit{};
  if (getrlimit(RLIMIT_RTTIME, &limit) != 0) return;
  const rlim_t bound = static_cast<rlim_t>(rtTimeLimitMicroseconds);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < bound) {
    limit.rlim_cur = limit.rlim_max;
  } else {
    limit.rlim_cur = bound;
    limit.rlim_max = bound;
  }
  setrlimit(RLIMIT_RTTIME, &limit);
}

// A page fault in the middle of a wait costs what the wait was for; where the limit allows,
// every page is kept in memory as it is first touched (so nothing is read in ahead).
void lockMemoryWhereAllowed() {
  rlimit limit{};
  if (geteuid() != 0 && (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY))
    return;
  mlockall(MCL_CURRENT | MCL_FUTURE | MCL_ONFAULT);
}

bool setFifo() {
  sched_param parameter{};
  rlimit limit{};
  parameter.sched_priority = pulsePriority;
  // A user's RLIMIT_RTPRIO may allow less than asked.
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 0 && limit.rlim_cur < static_cast<rlim_t>(pulsePriority))
    parameter.sched_priority = static_cast<int>(limit.rlim_cur);
  return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &parameter) == 0;
}

void setOrdinary() {
  sched_param parameter{};
  sched_setscheduler(0, SCHED_OTHER, &parameter);
  // Leaving a real-time class, the kernel gives the thread its default timer slack again
  // (50 us), which would let every later sleep of the edge timer end that much late.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

std::string priorityText() {
  sched_param parameter{};
  sched_getparam(0, &parameter);
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  return std::string(policy == SCHED_RR ? "SCHED_RR" : "SCHED_FIFO") + " priority " +
         std::to_string(parameter.sched_priority);
}

}  // namespace

void setSessionRealTimeRequest(bool (*request)()) {
  sessionRequest = request;
}

std::string offerRealTime() {
  boundRealTimeCpu();
  std::string how;
  if (setFifo()) {
    grant = Grant::direct;
  } else {
    const int refusal = errno;
    if (sessionRequest != nullptr && sessionRequest()) {
      grant = Grant::session;
      how = ", from RealtimeKit";
    } else {
      const std::string remedy = realTimeRemedy(rootCommandPhrasingAt("/", geteuid() == 0));
      return std::string("lumitakt: timing: ordinary class (real-time priority refused: ") +
             std::strerror(refusal) +
             "); edges wait when the CPU is busy; for real time: " + remedy;
    }
  }
  lockMemoryWhereAllowed();
  const std::string line = "lumitakt: timing: real-time (" + priorityText() + how + ")";
  setOrdinary();
  return line;
}

void enterPulseTiming() {
  if (grant == Grant::none || current == TimingClass::realTime) return;
  const bool entered = grant == Grant::direct ? setFifo() : sessionRequest();
  // Refused now where it was granted before (a session that ended, a limit lowered): asking
  // again at every train would cost each key a round trip for nothing.
  if (!entered) grant = Grant::none;
  if (entered) current = TimingClass::realTime;
}

void leavePulseTiming() {
  if (current == TimingClass::ordinary) return;
  setOrdinary();
  current = TimingClass::ordinary;
}

TimingClass currentTimingClass() {
  return current;
}
