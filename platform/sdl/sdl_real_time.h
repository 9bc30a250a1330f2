// Real time from the desktop session's RealtimeKit, asked through SDL2 over D-Bus.
#pragma once

// Whether this thread now runs in a real-time class.
bool requestSessionRealTime();
