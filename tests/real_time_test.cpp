// Real time as a user gets it: each case runs in a child process that has given up root's
// powers (no CAP_SYS_NICE), with the RLIMIT_RTPRIO a user would have, and where a session
// grants real time, a stand-in for RealtimeKit in this process that sets the child thread's
// class as the service does and answers as it is told.
#include "platform/real_time.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

std::string classText(pid_t thread = 0) {
  const int policy = sched_getscheduler(thread);
  sched_param parameter{};
  sched_getparam(thread, &parameter);
  std::string text;
  switch (policy & ~SCHED_RESET_ON_FORK) {
    case SCHED_OTHER:
      text = "SCHED_OTHER";
      break;
    case SCHED_FIFO:
      text = "SCHED_FIFO " + std::to_string(parameter.sched_priority);
      break;
    case SCHED_RR:
      text = "SCHED_RR " + std::to_string(parameter.sched_priority);
      break;
    default:
      text = "policy " + std::to_string(policy);
  }
  return (policy & SCHED_RESET_ON_FORK) != 0 ? text + " reset-on-fork" : text;
}

// What the stand-in does with one request: after `grantAfter`, put the thread in SCHED_RR at
// `priority` (none at 0), and after `answerAfter` say `granted` (the answer may come first).
struct ServiceStep {
  int priority = 0;
  bool granted = false;
  milliseconds grantAfter{0};
  milliseconds answerAfter{0};
};

int serviceSocket = -1;  // the child's end

SessionAnswer askStandIn(pid_t thread) {
  const auto asked = static_cast<std::int32_t>(thread);
  char answer = 0;
  if (write(serviceSocket, &asked, sizeof asked) != sizeof asked ||
      read(serviceSocket, &answer, 1) != 1)
    return {false, "no stand-in"};
  return answer == 'y' ? SessionAnswer{true, ""} : SessionAnswer{false, "Not authorized"};
}

// The stand-in: one step for each request, until the child closes its end. Counts requests.
void serveRequests(int socket, std::vector<ServiceStep> steps, int& requests) {
  std::int32_t thread = 0;
  while (read(socket, &thread, sizeof thread) == sizeof thread) {
    const ServiceStep step = static_cast<std::size_t>(requests) < steps.size()
                                 ? steps[static_cast<std::size_t>(requests)]
                                 : ServiceStep{};
    ++requests;
    const auto grant = [&] {
      if (step.priority == 0) return;
      sched_param parameter{};
      parameter.sched_priority = step.priority;
      sched_setscheduler(thread, SCHED_RR, &parameter);
    };
    if (step.grantAfter <= step.answerAfter) {
      std::this_thread::sleep_for(step.grantAfter);
      grant();
      std::this_thread::sleep_for(step.answerAfter - step.grantAfter);
    } else {
      std::this_thread::sleep_for(step.answerAfter);
    }
    const char answer = step.granted ? 'y' : 'n';
    if (write(socket, &answer, 1) != 1) return;
    if (step.grantAfter > step.answerAfter) {
      std::this_thread::sleep_for(step.grantAfter - step.answerAfter);
      grant();
    }
  }
}

struct ChildRun {
  std::string report;   // what the child saw, a line for each thing
  std::string skipped;  // why it could not run here
  int requests = 0;     // requests the stand-in was sent
};

// Runs `body` in a child without root's powers and with RLIMIT_RTPRIO `rtprio`, the
// stand-in serving `steps` (none: no session service at all).
ChildRun runAsUser(rlim_t rtprio, const std::vector<ServiceStep>* steps,
                   const std::function<std::string()>& body) {
  ChildRun run;
  // The stand-in grants as RealtimeKit does, setting the child's class from outside it.
  const bool grants =
      steps != nullptr && std::any_of(steps->begin(), steps->end(),
                                      [](const ServiceStep& step) { return step.priority != 0; });
  if (grants && geteuid() != 0) {
    run.skipped = "the stand-in RealtimeKit needs root's powers to set another thread's class";
    return run;
  }
  int report[2];
  int service[2];
  if (pipe(report) != 0 || socketpair(AF_UNIX, SOCK_STREAM, 0, service) != 0) {
    run.skipped = "no pipe";
    return run;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    close(service[0]);
    std::string text;
    const rlimit limit{rtprio, rtprio};
    if (setrlimit(RLIMIT_RTPRIO, &limit) != 0) {
      text = "skip: RLIMIT_RTPRIO " + std::to_string(rtprio) +
             " cannot be set here (no CAP_SYS_RESOURCE)";
    } else if (geteuid() == 0 &&
               (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                setresuid(65534, 65534, 65534) != 0)) {
      text = "skip: cannot become nobody";
    } else {
      serviceSocket = service[1];
      setSessionRealTimeRequest(steps != nullptr ? askStandIn : nullptr);
      text = body();
    }
    const char* at = text.data();
    for (std::size_t left = text.size(); left > 0;) {
      const ssize_t written = write(report[1], at, left);
      if (written <= 0) break;
      at += written;
      left -= static_cast<std::size_t>(written);
    }
    _exit(0);
  }
  close(report[1]);
  close(service[1]);
  std::thread standIn;
  if (steps != nullptr)
    standIn = std::thread(serveRequests, service[0], *steps, std::ref(run.requests));
  char buffer[4096];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
    run.report.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
  waitpid(child, nullptr, 0);
  shutdown(service[0], SHUT_RDWR);
  if (standIn.joinable()) standIn.join();
  close(service[0]);
  if (run.report.starts_with("skip: ")) run.skipped = run.report.substr(6);
  return run;
}

std::string timingLine(const std::string& line) {
  // The part that names the class; the remedy after it is the remedy's own concern.
  return line.substr(0, line.find(')') + 1);
}

// The classes a child goes through: the offer's line and class, a train, the calibration's
// clock read, another train.
std::string offerAndTrains() {
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // as the edge clock sets it
  std::string seen = timingLine(offerRealTime(milliseconds(2'000))) + "\n";
  seen += "after the offer: " + classText() + "\n";
  enterPulseTiming();
  seen += "in a train: " + classText() + "\n";
  leavePulseTiming();
  seen += "after it: " + classText() + ", slack " +
          std::to_string(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) + "\n";
  enterPulseTiming();
  seen += "in the next train: " + classText() + "\n";
  return seen;
}

TEST(RealTimeAsAUser, TheRtprioLimitGivesItsPriorityAndTheCalibrationLeavesIt) {
  const ChildRun run = runAsUser(5, nullptr, offerAndTrains);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  // Without CAP_SYS_NICE the kernel keeps SCHED_RESET_ON_FORK once it is set: leaving real
  // time must keep it, or the thread is left in real time for the calibration.
  EXPECT_EQ(run.report,
            "lumitakt: timing: real-time (SCHED_FIFO priority 5)\n"
            "after the offer: SCHED_OTHER reset-on-fork\n"
            "in a train: SCHED_FIFO 5 reset-on-fork\n"
            "after it: SCHED_OTHER reset-on-fork, slack 1\n"
            "in the next train: SCHED_FIFO 5 reset-on-fork\n");
}

TEST(RealTimeAsAUser, NoGrantAtAllIsTheOrdinaryClass) {
  const std::vector<ServiceStep> refusing{{}, {}};
  for (const auto* steps : {static_cast<const std::vector<ServiceStep>*>(nullptr), &refusing}) {
    const ChildRun run = runAsUser(0, steps, offerAndTrains);
    if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
    const std::string refusal = steps ? "; RealtimeKit: Not authorized" : "";
    EXPECT_EQ(run.report,
              "lumitakt: timing: ordinary class (real-time priority refused: "
              "Operation not permitted" +
                  refusal +
                  ")\n"
                  "after the offer: SCHED_OTHER\n"
                  "in a train: SCHED_OTHER\n"
                  "after it: SCHED_OTHER, slack 1\n"
                  "in the next train: SCHED_OTHER\n");
    // Refused once, never asked again.
    EXPECT_EQ(run.requests, steps ? 1 : 0);
  }
}

TEST(RealTimeAsAUser, RealtimeKitsGrantRunsTheTrainsAndNeverTheCalibration) {
  const std::vector<ServiceStep> granting{{3, true}, {3, true}, {3, true}};
  const ChildRun run = runAsUser(0, &granting, offerAndTrains);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.report,
            "lumitakt: timing: real-time (SCHED_RR priority 3, from RealtimeKit)\n"
            "after the offer: SCHED_OTHER reset-on-fork\n"
            "in a train: SCHED_RR 3 reset-on-fork\n"
            "after it: SCHED_OTHER reset-on-fork, slack 1\n"
            "in the next train: SCHED_RR 3 reset-on-fork\n");
  EXPECT_EQ(run.requests, 3);
}

TEST(RealTimeAsAUser, ASessionGrantRefusedAfterOneSuccessIsNotAskedForAgain) {
  const std::vector<ServiceStep> thenRefusing{{3, true}, {}, {3, true}};
  const ChildRun run = runAsUser(0, &thenRefusing, [] {
    std::string seen = timingLine(offerRealTime(milliseconds(2'000))) + "\n";
    for (int train = 0; train < 4; ++train) {
      leavePulseTiming();
      enterPulseTiming();
      seen += "train: " + classText() + "\n";
    }
    return seen;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.report,
            "lumitakt: timing: real-time (SCHED_RR priority 3, from RealtimeKit)\n"
            "train: SCHED_OTHER reset-on-fork\ntrain: SCHED_OTHER reset-on-fork\n"
            "train: SCHED_OTHER reset-on-fork\ntrain: SCHED_OTHER reset-on-fork\n");
  EXPECT_EQ(run.requests, 2);
}

// RealtimeKit's grant whose answer did not say so (SDL's request times out while the bus
// starts the service, and the grant comes all the same): the class read back is the class.
TEST(RealTimeAsAUser, AGrantTheAnswerDidNotReportIsStillSeen) {
  const std::vector<ServiceStep> grantingSilently{{3, false}, {3, false}, {3, false}};
  const ChildRun run = runAsUser(0, &grantingSilently, offerAndTrains);
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.report,
            "lumitakt: timing: real-time (SCHED_RR priority 3, from RealtimeKit)\n"
            "after the offer: SCHED_OTHER reset-on-fork\n"
            "in a train: SCHED_RR 3 reset-on-fork\n"
            "after it: SCHED_OTHER reset-on-fork, slack 1\n"
            "in the next train: SCHED_RR 3 reset-on-fork\n");
}

// A grant that comes after the program stopped waiting for the answer: undone as it comes, so
// that the calibration's spin never runs in real time, and the line says what was waited.
TEST(RealTimeAsAUser, AGrantAfterTheWaitIsUndone) {
  const std::vector<ServiceStep> late{{3, true, milliseconds(600), milliseconds(700)}};
  const ChildRun run = runAsUser(0, &late, [] {
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::string seen = timingLine(offerRealTime(milliseconds(200))) + "\n";
    seen += "after the offer: " + classText() + "\n";
    std::this_thread::sleep_for(milliseconds(1'500));
    seen += "after the grant: " + classText() + "\n";
    leavePulseTiming();
    seen += "at the calibration: " + classText() + ", slack " +
            std::to_string(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) + "\n";
    enterPulseTiming();
    seen += "in a train: " + classText() + "\n";
    return seen;
  });
  if (!run.skipped.empty()) GTEST_SKIP() << run.skipped;
  EXPECT_EQ(run.report,
            "lumitakt: timing: ordinary class (real-time priority refused: Operation not "
            "permitted; RealtimeKit gave no answer within 200 ms)\n"
            "after the offer: SCHED_OTHER\n"
            "after the grant: SCHED_OTHER reset-on-fork\n"
            "at the calibration: SCHED_OTHER reset-on-fork, slack 1\n"
            "in a train: SCHED_OTHER reset-on-fork\n");
  EXPECT_EQ(run.requests, 1);
}

}  // namespace
