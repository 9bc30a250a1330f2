/*
 * A ring over a fixed array: with head_ at 14 and count_ 3, the next key goes to slot 17 % 16 = 1.
 */
#include "platform/key_queue.h"

bool KeyQueue::push(std::string_view key) {
  if (key.empty() || count_ == capacity) return false;
  keys_[(head_ + count_) % capacity] = key;
  ++count_;
  return true;
}

std::string KeyQueue::pop() {
  if (count_ == 0) return {};
  std::string key = std::move(keys_[head_]);
  head_ = (head_ + 1) % capacity;
  --count_;
  return key;
}
