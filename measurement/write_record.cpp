/*
 * Forwards writes to the wrapped port and queues changes of value.
 */
#include "measurement/write_record.h"

void WriteRecord::write(std::uint8_t value) {
  const long long begun = clock_.now();
  port_.write(value);
  if (value == value_) return;
  // Kept current even without a ring, as recordInto starts from it.
  value_ = value;
  if (ring_ != nullptr) ring_->put({begun, value});
}

void WriteRecord::recordInto(EdgeRing* ring) {
  ring_ = ring;
  if (ring_ != nullptr) ring_->put({clock_.now(), value_});
}
