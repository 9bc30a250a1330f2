// Real-time priority for the thread that runs the pulse trains, where the system grants it
// to the user: through RLIMIT_RTPRIO or CAP_SYS_NICE directly, or through a session's
// RealtimeKit (the hook below). The program never needs it; with it, a busy CPU cannot keep
// an edge waiting. The calibration's unbroken spin runs in the ordinary class, so that
// RLIMIT_RTTIME, which bounds a runaway, never takes it for one.
#pragma once

#include <string>

enum class TimingClass { ordinary, realTime };

// Asks for real time once, at start-up, and goes back to the ordinary class until a pulse
// train runs. Returns the one line the program says about it.
std::string offerRealTime();

// Where a session service can grant real time (RealtimeKit, through SDL): set before
// offerRealTime. Returns whether this thread now runs in a real-time class.
void setSessionRealTimeRequest(bool (*request)());

// The class a pulse train runs in, and the class of everything else; both do nothing where
// real time was not granted.
void enterPulseTiming();
void leavePulseTiming();
TimingClass currentTimingClass();

// The bound on a real-time thread's CPU time without a blocking call: a train sleeps at
// every phase longer than its margin, so only a runaway comes near it.
constexpr long rtTimeLimitMicroseconds = 200'000;
// The FIFO priority asked for directly: above the ordinary class, below the kernel's own
// threaded interrupts (50) and well within RealtimeKit's usual 20.
constexpr int pulsePriority = 10;
