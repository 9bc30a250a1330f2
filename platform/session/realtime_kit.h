// Real time from RealtimeKit, the system service that grants it to a user's session where
// no limit does (PipeWire and PulseAudio bring it to most desktops), asked over the system
// bus with sd-bus.
#pragma once

#include <sys/types.h>

#include "platform/real_time.h"

// Asks RealtimeKit to put `thread`, of this process, in its real-time class, and waits for
// the answer however long the bus takes to start the service (up to a couple of minutes).
// No refusal is given where there is no system bus or no RealtimeKit on it: there is then
// nothing the user could change about it.
SessionAnswer requestRealtimeKit(pid_t thread);
