#include "measurement/write_record.h"

void WriteRecord::write(std::uint8_t value) {
  const long long begun = clock_.now();
  port_.write(value);
  if (value == value_) return;
  value_ = value;
  if (edges_.size() < edges_.capacity())
    edges_.push_back({begun, value});
  else
    ++lost_;
}

void WriteRecord::start(std::size_t room) {
  edges_.clear();
  edges_.reserve(room + 1);
  edges_.push_back({clock_.now(), value_});
  lost_ = 0;
}
