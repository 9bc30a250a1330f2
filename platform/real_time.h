// Real-time priority for the thread that runs the pulse trains, where the system grants it
// to the user: through RLIMIT_RTPRIO or CAP_SYS_NICE directly, or through a session's
// RealtimeKit (the hook below). The program never needs it; with it, a busy CPU cannot keep
// an edge waiting. The calibration's unbroken spin runs in the ordinary class, so that
// RLIMIT_RTTIME, which bounds a runaway, never takes it for one.
//
// The class the program believes in is the one the kernel reports: after every request the
// thread's policy is read back, and a session's grant that comes after its answer was given
// up on is undone at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

enum class TimingClass { ordinary, realTime };

// Asks for real time once, at start-up, and goes back to the ordinary class until a pulse
// train runs. Returns the one line the program says about it.
std::string offerRealTime();
// The same, waiting at most `sessionAnswerWait` for the session service's answer.
std::string offerRealTime(std::chrono::milliseconds sessionAnswerWait);

// What a session service answered to a request to put `thread` (of this process) in a
// real-time class: whether it said yes, and else why not.
struct SessionAnswer {
  bool granted = false;
  std::string refusal;
};

// Where a session service can grant real time (RealtimeKit): set before offerRealTime. The
// request may block as long as the service takes (the bus may be starting it); it runs on a
// thread of its own, and is waited for at most the offer's wait.
void setSessionRealTimeRequest(SessionAnswer (*request)(pid_t thread));

// The class a pulse train runs in, and the class of everything else. Entering does nothing
// where real time was not granted; leaving sets the ordinary class whatever was believed,
// before every spin that is not a pulse train (the calibration, the write-cost probe).
void enterPulseTiming();
void leavePulseTiming();
TimingClass currentTimingClass();

// The bound on a real-time thread's CPU time without a blocking call: a train sleeps at
// every phase longer than its margin, so only a runaway comes near it.
constexpr long rtTimeLimitMicroseconds = 200'000;
// The FIFO priority asked for directly: above the ordinary class, below the kernel's own
// threaded interrupts (50) and well within RealtimeKit's usual 20.
constexpr int pulsePriority = 10;
// How long the program waits for a session service's answer: the bus may first start
// RealtimeKit and polkit, which takes seconds on a slow machine.
constexpr std::chrono::milliseconds sessionAnswerWaitAtStart{10'000};
