// The pause of an idle keyboard poll. A poll that finds no key, with no port write since the
// previous poll, comes from a wait where nothing flashes (the quit question, the wait after a
// fatal message): it yields the CPU for about a millisecond instead of holding a core. The
// pulse loops write between every two polls, so they never pause.
#pragma once

#include <cstdint>

// Counted by writeDataPort: a plain counter, as cheap as the pulse loops need.
extern std::uint64_t portWriteCount;

// Called by pollKey after each poll.
void pauseIfIdle(bool foundKey);

// The idle pauses taken since start-up.
std::uint64_t idlePauseCount();
