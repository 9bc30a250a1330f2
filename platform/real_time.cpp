#include "platform/real_time.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/port/root_command.h"

namespace {

enum class Grant { none, direct, session };

Grant grant = Grant::none;
SessionAnswer (*sessionRequest)(pid_t) = nullptr;
std::chrono::milliseconds sessionWait = sessionAnswerWaitAtStart;
TimingClass current = TimingClass::ordinary;
// Set where a late grant was undone from the request's own thread: the kernel then gave the
// pulse thread its default timer slack, which only that thread can set again.
std::atomic<bool> slackToRestore{false};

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

TimingClass classOf(pid_t thread) {
  const int policy = sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK;
  return policy == SCHED_FIFO || policy == SCHED_RR ? TimingClass::realTime : TimingClass::ordinary;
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

// A child (a command the program runs) never inherits real time. A session's grant may come
// without the flag; the same class and priority with it is always allowed.
void resetOnFork() {
  sched_param parameter{};
  const int policy = sched_getscheduler(0);
  if (policy < 0 || (policy & SCHED_RESET_ON_FORK) != 0) return;
  sched_getparam(0, &parameter);
  sched_setscheduler(0, policy | SCHED_RESET_ON_FORK, &parameter);
}

// The flag stays: without CAP_SYS_NICE the kernel refuses to clear it, and with the refusal
// the thread would stay in real time.
void setOrdinary(pid_t thread) {
  sched_param parameter{};
  sched_setscheduler(thread, SCHED_OTHER | SCHED_RESET_ON_FORK, &parameter);
}

// Leaving a real-time class, the kernel gives the thread its default timer slack again
// (50 us), which would let every later sleep of the edge timer end that much late.
void restoreTimerSlack() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  slackToRestore = false;
}

void leaveRealTime() {
  setOrdinary(0);
  restoreTimerSlack();
}

std::string priorityText() {
  sched_param parameter{};
  sched_getparam(0, &parameter);
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  return std::string(policy == SCHED_RR ? "SCHED_RR" : "SCHED_FIFO") + " priority " +
         std::to_string(parameter.sched_priority);
}

// One request to the session service, answered on its own thread. Given up on, it undoes
// the grant it may still bring.
struct SessionRequest {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<SessionAnswer> answer;
  bool givenUp = false;
};

// The answer, or none where the wait ran out with the thread still in the ordinary class.
std::optional<SessionAnswer> askSession() {
  auto request = std::make_shared<SessionRequest>();
  const pid_t thread = gettid();  // the thread that asks is the one that runs the trains
  std::thread asking;
  try {
    asking = std::thread([request, ask = sessionRequest, thread] {
      SessionAnswer answer = ask(thread);
      const std::lock_guard lock(request->mutex);
      if (request->givenUp) {
        // The pulse thread went on in the ordinary class; a grant now would run it unseen.
        if (classOf(thread) == TimingClass::realTime) {
          setOrdinary(thread);
          slackToRestore = true;
        }
        return;
      }
      request->answer = std::move(answer);
      request->answered.notify_one();
    });
  } catch (const std::system_error& error) {
    return SessionAnswer{false, std::string("cannot ask: ") + error.what()};
  }
  asking.detach();
  std::unique_lock lock(request->mutex);
  if (request->answered.wait_for(lock, sessionWait, [&] { return request->answer.has_value(); }))
    return request->answer;
  // Granted, but not yet answered: the grant is taken as the answer.
  if (classOf(0) == TimingClass::realTime) return SessionAnswer{true, ""};
  request->givenUp = true;
  return std::nullopt;
}

std::string waitText() {
  const long long milliseconds = sessionWait.count();
  return milliseconds % 1000 == 0 ? std::to_string(milliseconds / 1000) + " s"
                                  : std::to_string(milliseconds) + " ms";
}

}  // namespace

void setSessionRealTimeRequest(SessionAnswer (*request)(pid_t thread)) {
  sessionRequest = request;
}

std::string offerRealTime() {
  return offerRealTime(sessionAnswerWaitAtStart);
}

std::string offerRealTime(std::chrono::milliseconds sessionAnswerWait) {
  sessionWait = sessionAnswerWait;
  grant = Grant::none;
  boundRealTimeCpu();
  std::string how;
  std::string sessionRefusal;
  if (setFifo()) {
    grant = Grant::direct;
  } else {
    const int refusal = errno;
    if (sessionRequest != nullptr) {
      const std::optional<SessionAnswer> answer = askSession();
      if (!answer)
        sessionRefusal = "; RealtimeKit gave no answer within " + waitText();
      else if (!answer->granted && !answer->refusal.empty())
        sessionRefusal = "; RealtimeKit: " + answer->refusal;
    }
    // Whatever the answer said, the class is what the kernel says it is.
    if (classOf(0) == TimingClass::realTime) {
      grant = Grant::session;
      how = ", from RealtimeKit";
      resetOnFork();
    } else {
      const std::string remedy = realTimeRemedy(rootCommandPhrasingAt("/", geteuid() == 0));
      current = TimingClass::ordinary;
      return std::string("lumitakt: timing: ordinary class (real-time priority refused: ") +
             std::strerror(refusal) + sessionRefusal +
             "); edges wait when the CPU is busy; for real time: " + remedy;
    }
  }
  lockMemoryWhereAllowed();
  const std::string line = "lumitakt: timing: real-time (" + priorityText() + how + ")";
  leaveRealTime();
  current = classOf(0);
  return line;
}

void enterPulseTiming() {
  if (slackToRestore) restoreTimerSlack();
  if (grant == Grant::none || current == TimingClass::realTime) return;
  if (grant == Grant::direct) {
    setFifo();
  } else {
    askSession();
    resetOnFork();
  }
  current = classOf(0);
  // Refused now where it was granted before (a session that ended, a limit lowered): asking
  // again at every train would cost each key a round trip for nothing.
  if (current != TimingClass::realTime) grant = Grant::none;
}

void leavePulseTiming() {
  if (slackToRestore || classOf(0) == TimingClass::realTime) leaveRealTime();
  current = classOf(0);
}

TimingClass currentTimingClass() {
  return current;
}
