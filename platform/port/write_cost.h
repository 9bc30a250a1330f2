// What one write of a real port costs, timed as the port opens (writes of 0, so the LED stays
// dark). The pulse train writes once an edge, so the cost no longer sets any timing: it only
// tells a port that can flash the LED from one that cannot.
#pragma once

#include "platform/port/edge_clock.h"
#include "platform/port/port.h"

// The median of 200 writes, or of as many as a second allows: a burst of slow ones (a busy
// machine at that moment, a port still waking up) moves it no more than it should.
long long measureWriteNanoseconds(Port& port, EdgeClock& clock);

// The shortest phase the program holds, the flash at 500 Hz and 5 %: a port whose write takes
// longer cannot show it. A parallel port write takes about 1 us, a GPIO ioctl a few, a port
// that a virtual machine emulates 5 to 70 us.
constexpr long long slowestWriteNanoseconds = 100'000;

// A real port whose write cost is timed once it is open.
class TimedWritePort : public Port {
 public:
  long long writeNanoseconds() const final { return writeNanoseconds_; }
  void timeWrites();

 private:
  long long writeNanoseconds_ = 0;
};
