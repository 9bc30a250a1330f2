#include "measurement/write_record.h"

void WriteRecord::write(std::uint8_t value) {
  const long long begun = clock_.now();
  port_.write(value);
  if (value == value_) return;
  value_ = value;
  if (recorded_ < edges_.size())
    edges_[recorded_++] = {begun, value};
  else
    ++lost_;
}

void WriteRecord::start(std::size_t room) {
  edges_.assign(room + 1, {0, 0});
  edges_[0] = {clock_.now(), value_};
  recorded_ = 1;
  lost_ = 0;
}
